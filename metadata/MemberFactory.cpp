/*
 * Creates the descriptor that fits a data type, for callers that know the type only at run time. A
 * constant table pairs each data type with a small function that makes the member, and
 * GetByDataType searches it from the top. A new data type needs just one more row, provided its
 * class can be constructed from an offset, a tag and a name.
 */
#include "kiv/metadata/BlobMember.h"
#include "kiv/metadata/CharMember.h"
#include "kiv/metadata/ClassIDMember.h"
#include "kiv/metadata/IDSwizzlerMember.h"
#include "kiv/metadata/KeyMember.h"
#include "kiv/metadata/MarkMember.h"
#include "kiv/metadata/OrderMember.h"
#include "kiv/metadata/SelectMember.h"
#include "kiv/metadata/StringMember.h"
#include "kiv/metadata/SwizzlerMember.h"
#include "kiv/metadata/TypeMember.h"
#include "kiv/navigation/PseudoSetMember.h"
#include "kiv/navigation/SetMember.h"
#include "kiv/objectmodel/Failure.h"
#include "kiv/objectmodel/HeaderMembers.h"
#include "kiv/storage/BlobStringMember.h"

namespace {

// Gives every constructor the same signature, so that it can stand in the table as a function
// pointer. Further constructor parameters, such as the relative class of CKivIDSwizzlerMember, are
// left at their defaults. The caller receives a new object to own.
template <class Member>
CKivMember* Make(int32_t offset, KivTag tag, const char* name) {
    return new Member(offset, tag, name);
}

// This class takes no offset, so the table needs a function that accepts one and drops it.
CKivMember* MakePseudoSet(int32_t, KivTag tag, const char* name) {
    return new CKivPseudoSetMember(tag, name);
}

// Several data types share a class: signed and unsigned short both give CKivShortMember,
// kKivIDDataType gives CKivLongMember, and a file specification gives CKivNativeStringMember. The
// class of a member therefore does not tell which data type was asked for.
constexpr struct {
    KivDataType dataType;
    CKivMember* (*make)(int32_t offset, KivTag tag, const char* name);
} kMakers[] = {
    {kKivSwizzlerDataType, Make<CKivSwizzlerMember>},
    {kKivIDSwizzlerDataType, Make<CKivIDSwizzlerMember>},
    {kKivBooleanDataType, Make<CKivBooleanMember>},
    {kKivCharDataType, Make<CKivCharMember>},
    {kKivUShortDataType, Make<CKivShortMember>},
    {kKivShortDataType, Make<CKivShortMember>},
    {kKivULongDataType, Make<CKivULongMember>},
    {kKivLongDataType, Make<CKivLongMember>},
    {kKivIDDataType, Make<CKivLongMember>},
    {kKivClassIDDataType, Make<CKivClassIDMember>},
    {kKivObjectIDDataType, Make<CKivObjectIDMember>},
    {kKivLongLongDataType, Make<CKivLongLongMember>},
    {kKivFloatDataType, Make<CKivFloatMember>},
    {kKivDoubleDataType, Make<CKivDoubleMember>},
    {kKivLongDoubleDataType, Make<CKivLongDoubleMember>},
    {kKivStringDataType, Make<CKivStringMember>},
    {kKivBlobStringDataType, Make<CKivBlobStringMember>},
    {kKivNativeStringDataType, Make<CKivNativeStringMember>},
    {kKivUnicodeDataType, Make<CKivUnicodeMember>},
    {kKivBlobUnicodeDataType, Make<CKivBlobUnicodeMember>},
    {kKivGuidDataType, Make<CKivGuidMember>},
    {kKivBlobDataType, Make<CKivBlobMember>},
    {kKivFileSpecDataType, Make<CKivNativeStringMember>},
    {kKivKeyDataType, Make<CKivKeyMember>},
    {kKivOrderDataType, Make<CKivOrderMember>},
    {kKivSelectDataType, Make<CKivSelectMember>},
    {kKivSetDataType, Make<CKivSetMember>},
    {kKivPseudoSetDataType, MakePseudoSet},
    {kKivMarkDataType, Make<CKivMarkMember>},
};

}  // namespace

// The member comes back unlinked from the caller's view: joining it to a chain is left to the
// caller.
CKivMember* CKivMember::GetByDataType(KivDataType dataType, int32_t offset, KivTag tag,
                                      const char* name) {
    for (const auto& maker : kMakers) {
        if (maker.dataType == dataType) return maker.make(offset, tag, name);
    }
    // An unknown data type ends in a failure and not in a null result, so callers need not test
    // the pointer. KivFail must not return, as there is no member to give back.
    KivFail(kKivOSErrorMessage);
}
