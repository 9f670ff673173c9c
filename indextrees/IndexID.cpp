/*
 * Picks the class of a secondary index from the type of the member it sorts by. The tag yields a
 * base type, TypeOfIndex reduces it to the type the index files it under, and KivSecondaryIndexID
 * turns that into the class ID, whose bits also carry the case sensitivity.
 */
#include "kiv/indextrees/IndexID.h"

#include "kiv/metadata/Member.h"
#include "kiv/objectmodel/MetaClass.h"

namespace {

const CKivMember* FindMember(const CKivDatabase* database, KivClassID classID, KivTag tag) {
    const CKivMetaClass* metaClass = CKivMetaClassBase::GetMetaClass(database, classID);
    return metaClass != nullptr ? metaClass->getMember(tag) : nullptr;
}

KivBaseType TypeOfMember(const CKivDatabase* database, KivClassID classID, KivTag tag,
                         KivClassID fallbackClassID) {
    if (KivIsTypedTag(tag)) return KivBaseTypeOf(KivDataTypeOfTag(tag));
    const CKivMember* member = FindMember(database, classID, tag);
    // The fallback class is asked only if the first look-up fails; a member found in neither fails
    // the requirement below.
    if (member == nullptr && fallbackClassID != 0) {
        member = FindMember(database, fallbackClassID, tag);
    }
    KivRequire(member != nullptr);
    return KivBaseTypeOf(member->getDataType());
}

KivBaseType TypeOfIndex(KivBaseType memberType) {
    if (KivIsTextType(memberType)) {
        return KivIsWideTextType(memberType) ? kKivUnicodeType : kKivStringType;
    }
    // The wider type holds every value of the narrower: an unsigned short of 65535 stays 65535 as
    // an unsigned long.
    if (memberType == kKivCharType) return kKivShortType;
    return memberType == kKivUShortType ? kKivULongType : memberType;
}

}  // namespace

KivClassID CKivIndexID::GetIDByDBNClassIDNTag(const CKivDatabase* database, KivClassID classID,
                                              KivTag tag, KivClassID fallbackClassID) {
    const KivBaseType type = TypeOfIndex(TypeOfMember(database, classID, tag, fallbackClassID));
    const KivClassID indexClassID = KivSecondaryIndexID(type);
    // The ID without a type would be that of the branch node.
    KivRequire(type != kKivNullType &&
               CKivMetaClassBase::FindByID(KivLeafClassID(indexClassID)) != nullptr);
    return indexClassID;
}

void CKivIndexID::setCaseSensitivity(KivCaseSensitivity sensitivity) {
    // Keys carry it in the same bits.
    CKivKeyID bits(fClassID);
    // For types other than text the bits are reset, whatever was asked for.
    bits.setCaseSensitivity(KivIsTextType(getType()) ? sensitivity : KivCaseSensitivity{});
    fClassID = bits;
}
