/*
 * Chooses the kind of tree leaves that suits a sort field, and tells whether a set's order can be
 * used to look up a key. The choice runs from a tag to a data type and from there to a leaf class,
 * with 0 meaning that none fits. The lookup question is passed to the key manager of the set's
 * leaf class.
 */
#include "navigation/SetLeaves.h"

#include "kiv/indextrees/IndexID.h"
#include "kiv/indextrees/KeyManager.h"
#include "kiv/navigation/SetValue.h"
#include "kiv/objectmodel/Focus.h"
#include "kiv/objectmodel/MetaClass.h"

KivClassID KivLeafClassForType(KivBaseType type) {
    switch (type) {
        case kKivIDSwizzlerType:  // As a number, a reference is its referent's ID.
            return KivLeafClassForType(kKivLongType);
        case kKivBooleanType:
        case kKivCharType:
        case kKivUShortType:
        case kKivShortType:
        case kKivULongType:
        case kKivLongType:
        case kKivLongLongType:
        case kKivFloatType:
        case kKivDoubleType:
        case kKivLongDoubleType:
        case kKivStringType:
        case kKivStringPtrType:
        case kKivBlobStringType:
        case kKivNativeStringType:
        case kKivUnicodeType:
        case kKivUnicodePtrType:
        case kKivBlobUnicodeType:
        case KivBaseTypeOf(kKivGuidDataType):
            // The type goes into the top byte of the tag, so a type numbered 5 would contribute
            // 0x05000000, with the null tag merged in below.
            return CKivIndexID::GetIDByDBNClassIDNTag(nullptr, kKivPersistID,
                                                      KivTag{type} << 24 | kKivNullTag);
        default:
            return 0;
    }
}

KivClassID KivLeafClassForTag(const CKivDatabase* database, KivClassID classID, KivTag tag) {
    // A typed tag tells its data type by itself, so neither a class nor a database is needed. Any
    // other tag has to be looked up in the class, and gives 0 if the class is 0 or unknown.
    if (KivIsTypedTag(tag)) return KivLeafClassForType(KivBaseTypeOf(KivDataTypeOfTag(tag)));
    if (classID == 0) return 0;
    const CKivMetaClass* metaClass = database != nullptr
                                         ? CKivMetaClassBase::GetMetaClass(database, classID)
                                         : CKivMetaClassBase::FindByID(classID);
    return metaClass != nullptr ? KivLeafClassForType(metaClass->getMemberType(tag)) : 0;
}

// The ID is reduced to its leaf class first, so a class and its leaves get the same answer.
bool KivSortsByID(KivClassID leafClassID) {
    const KivClassID leaves = KivLeafClassID(leafClassID);
    return leaves == kKivIDListClassID || leaves == kKivIDIndexClassID ||
           leaves == kKivIDSwizzledIndexClassID;
}

bool KivSetServesKey(const EKivSet& set, CKivKey* key) {
    // Without a key there is nothing to look up, and a random set has no order to look it up by.
    if (key == nullptr || set.isRandom()) return false;
    const CKivDatabase* database =
        set.getOwner() != nullptr ? set.getOwner()->getDatabase() : nullptr;
    const KivKeyManager keyManager = CKivCollection::GetKeyManager(database, set.getLeafClassID());
    // The key manager gets no order as an argument, so the set's order is placed in the shared
    // FSysOrder for the call. The focus has to live until the call is over, and then restores the
    // former order.
    const TKivFocus<CKivOrder> order(CKivMetaClassBase::FSysOrder, set.getTreeOrder());
    // Starts at 0 so that a key manager that leaves the question unanswered counts as a no.
    uint8_t serves = 0;
    keyManager(&serves, kKivKeyManagerCanServe, key, nullptr, nullptr);
    return serves != 0;
}
