// A persistent object's fields, by tag.

#include <optional>

#include "kiv/indextrees/Collection.h"
#include "kiv/indextrees/KeyManager.h"
#include "kiv/keys/Key.h"
#include "kiv/metadata/RecordMember.h"
#include "kiv/objectmodel/HeaderMembers.h"
#include "kiv/objectmodel/MetaClass.h"
#include "kiv/objectmodel/PersistGate.h"
#include "kiv/objectmodel/Reindexing.h"
#include "kiv/storage/String.h"

namespace {

/// The member of a tag, and the object that has its field. Handing out the owner counts a
/// reference, whose release must not destroy an object that nobody holds yet.
class Field {
public:
    // The object is held here only if nobody else holds it, so an object with references costs no
    // second one.
    Field(CKivPersist* object, KivTag tag)
        : fUnowned(object->getRefCnt() == 0),
          fHold(fUnowned ? object : nullptr),
          fTag(tag),
          fMember(object->getMemberInfoByTag(fTag, fOwner)) {
        // The owner's "Reference Count" leaves out what the lookup holds. No other member reads
        // the discount, so no other read pays for it.
        if (fMember != nullptr && fTag == kKivReferenceCountTag) {
            // An object with no references, looked up as its own owner, is held twice by now, by
            // `fHold` and by `fOwner`, so 2 is taken off and its count reads 0. In the other cases
            // only `fOwner` holds the owner, and 1 is taken off.
            fLookup.emplace(fOwner.get(), fOwner.get() == object && fUnowned ? 2 : 1);
        }
    }

    explicit operator bool() const { return fMember != nullptr; }
    CKivMember* operator->() const { return fMember; }
    CKivPersist* getOwner() const { return fOwner; }
    KivTag getTag() const { return fTag; }

private:
    // The order of these fields matters, as they are initialized in it. The count is read before
    // `fHold` can raise it, and `fOwner` and `fTag` must exist before the lookup that fills
    // `fMember` writes to them. `fLookup` comes last, so the discount ends before the references
    // it stands for are released.
    bool fUnowned;
    CKivHold fHold;
    TKivSwizzler<CKivPersist> fOwner;
    KivTag fTag;
    CKivMember* fMember;
    std::optional<CKivRefCntMember::Discount> fLookup;
};

/// Runs `store` on a field with its owner pinned and out of the indices on it.
template <class Store>
bool ChangeField(CKivPersist* object, KivTag tag, Store store) {
    const Field field(object, tag);
    // A tag without a member is refused before the database is looked at, so it gives false and
    // not a failure.
    if (!field) return false;

    CKivDatabase* const database = object->getDatabase();
    // Refused before the field changes, rather than when the change is reported.
    if (database == nullptr && object->isPermanent()) KivFail(kKivOSErrorMessage);
    // What gets pinned is the owner of the field, which the lookup may have set to something other
    // than `object`.
    CKivPersistGate pin(field.getOwner(), kKivPinning);
    // A new ID goes through `setID`, which files the object again by itself.
    if (tag != kKivIdentityTag && CKivReindexing::IsNeeded(database, object, field.getTag())) {
        const CKivReindexing reindexing(database, object, field.getTag());
        // The store runs while the object is out of its indices. Then `reindexing` is destroyed
        // and files it under the new value, and `pin`, declared earlier, is released after that.
        // The object has left and entered its indices even if the store answers false.
        return store(field);
    }
    const bool stored = store(field);
    if (!stored) pin.noteUnchanged();
    return stored;
}

}  // namespace

CKivMember* CKivPersistBase::getMemberByTag(KivTag tag) const {
    return getRecord()->getEmbeddedMemberByTag(tag);
}

CKivMember* CKivPersistBase::getMemberByName(const char* name) const {
    return getRecord()->getEmbeddedMemberByName(name);
}

CKivMember* CKivPersistBase::getMemberByOffset(int32_t offset) const {
    return getRecord()->getMemberByOffset(offset);
}

// Here the owner is this object and the tag stays as it came. Both are passed by reference because
// `Field` reads them back after the lookup.
CKivMember* CKivPersistBase::getMemberInfoByTag(KivTag& tag, TKivSwizzler<CKivPersist>& owner) {
    owner = self();
    return getMemberByTag(tag);
}

KivTag CKivPersistBase::getTag(uint32_t& position) {
    return getRecord()->getEmbeddedTag(position);
}

void CKivPersistBase::lockAllMembers() {
    getRecord()->lockAll(this);
}

void CKivPersistBase::unlockAllMembers() {
    getRecord()->unlockAll(this);
}

// `field` keeps the owner alive until the value has been read. An unknown tag gives false and
// leaves `out` untouched.
bool CKivPersistBase::getValue(KivTag tag, KivBaseType type, void* out) const {
    const Field field(self(), tag);
    return field && field->getValue(field.getOwner(), type, out);
}

bool CKivPersistBase::setValue(KivTag tag, KivBaseType type, const void* in) {
    return ChangeField(self(), tag, [=](const Field& field) {
        return field->setValue(field.getOwner(), type, in);
    });
}

// If the tag is a key, the object leaves its indices and enters them again even when the value
// turns out to be the same. A caller who expects that often can ask `isDifferentValue` first.
bool CKivPersistBase::setDifferentValue(KivTag tag, KivBaseType type, const void* in) {
    return ChangeField(self(), tag, [=](const Field& field) {
        return field->setDifferentValue(field.getOwner(), type, in);
    });
}

bool CKivPersistBase::isDifferentValue(KivTag tag, KivBaseType type, const void* in) const {
    const Field field(self(), tag);
    return field && field->isDifferentValue(field.getOwner(), type, in);
}

// The owner is held only during the call, so the caller needs a reference of its own for as long
// as it uses the pointer. Writing through the pointer bypasses `ChangeField`, and with it the
// pinning and the reindexing.
void* CKivPersistBase::getValuePtr(KivTag tag, KivBaseType type) {
    const Field field(self(), tag);
    return field ? field->getValuePtr(field.getOwner(), type) : nullptr;
}

void* CKivPersistBase::getValueInfo(KivTag tag, KivBaseType& type) {
    const Field field(self(), tag);
    if (!field) return nullptr;
    // `type` comes in as the type wanted and goes out as the field's own. `std::exchange` does
    // both at once: it passes on the old value and stores the new one. For an unknown tag `type`
    // stays as it was.
    return field->getValuePtr(field.getOwner(), std::exchange(type, field->getBaseType()));
}

KivDataType CKivPersistBase::getTagDataType(KivTag tag) const {
    return getRecord()->getEmbeddedTagDataType(tag);
}

KivBaseType CKivPersistBase::getTagType(KivTag tag) const {
    return getRecord()->getEmbeddedTagType(tag);
}

bool CKivPersistBase::getTagName(KivTag tag, CKivString& name) const {
    return getRecord()->getEmbeddedTagName(tag, name);
}

KivDataType CKivPersistBase::GetTagDataType(const CKivDatabase* database, KivClassID classID,
                                            KivTag tag) {
    // A typed tag carries its data type in itself, so neither the database nor the class is
    // consulted.
    if (KivIsTypedTag(tag)) return KivDataTypeOfTag(tag);
    const CKivMetaClass* metaClass = CKivMetaClassBase::GetMetaClass(database, classID);
    return metaClass != nullptr ? metaClass->getMemberDataType(tag) : kKivNullDataType;
}

KivBaseType CKivPersistBase::GetTagType(const CKivDatabase* database, KivClassID classID,
                                        KivTag tag) {
    return KivBaseTypeOf(GetTagDataType(database, classID, tag));
}

// A missing class, a missing name and an empty name all give false, and `name` is then left alone.
bool CKivPersistBase::GetTagName(const CKivDatabase* database, KivClassID classID, KivTag tag,
                                 CKivString& name) {
    const CKivMetaClass* metaClass = CKivMetaClassBase::GetMetaClass(database, classID);
    const char* text = metaClass != nullptr ? metaClass->getMemberName(tag) : nullptr;
    if (text == nullptr || *text == '\0') return false;
    name = text;
    return true;
}

// Unlike the static version, this does not reset `key` first, so an unknown tag leaves it as it
// was.
void CKivPersistBase::getTagKey(TKivSwizzler<CKivKey>& key, KivTag tag) const {
    if (const CKivMember* member = getMemberByTag(tag)) member->getValueKey(key, this);
}

void CKivPersistBase::GetTagKey(TKivSwizzler<CKivKey>& key, const CKivDatabase* database,
                                KivClassID classID, KivTag tag) {
    key.reset();
    if (const CKivMetaClass* metaClass = CKivMetaClassBase::FindByID(database, classID)) {
        metaClass->getKey(key, tag);
    }
}

// Builds the key by which the first index in the class's list files this object. That index's
// class decides which key manager does it. A class that is not found or has no index leaves `key`
// empty.
void CKivPersistBase::getUniqueKey(TKivSwizzler<CKivKey>& key) {
    key.reset();
    const CKivMetaClass* metaClass = getMetaClass();
    const CKivIndex* first = metaClass != nullptr ? metaClass->getIndexList() : nullptr;
    if (first == nullptr) return;
    const KivKeyManager manager =
        CKivCollection::GetKeyManager(getDatabase(), first->fIndexClassID);
    manager(&key, kKivKeyManagerObjectKey, self(), nullptr, nullptr);
}
