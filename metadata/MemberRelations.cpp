/*
 * Resolves relations that are stored as plain values: a field's value becomes a key, and the
 * database finds the object that holds the same value under another tag. The key built by
 * `getValueKey` serves both `getRelative` and `getIterator`. `adopt` copies a relative's value
 * into the field, and `orphan` sets the field back to its default. `add` has the relative adopt
 * the new object under the inverse tag, and `remove` has the relative orphan it again. Since the
 * value is the only link, a relative must be looked up before its field is reset.
 */
#include "kiv/keys/ComplexKey.h"
#include "kiv/metadata/Member.h"
#include "kiv/metadata/Order.h"
#include "kiv/metadata/RelationFocus.h"
#include "kiv/metadata/TypeTraits.h"
#include "kiv/navigation/Iterator.h"
#include "kiv/navigation/Select.h"
#include "kiv/objectmodel/DatabaseServices.h"
#include "kiv/storage/BlobString.h"

namespace {

/// Carries a value to a field of `fieldType` through a temporary of a fitting form. `fetch` and
/// `store` take a base type and an address, as `getValue` and `setValue` do.
template <class Fetch, class Store>
bool CarryValue(KivBaseType fieldType, Fetch fetch, Store store) {
    // The parameter is itself the temporary, so every call starts from the value passed in. A
    // failed fetch skips the store, which leaves the field as it was.
    const auto carryAs = [&](auto value) {
        return fetch(fieldType, &value) && store(fieldType, &value);
    };
    switch (fieldType) {
        case kKivStringPtrType:
        case kKivNativeStringType:
        // All three text forms are fetched as a blob string and stored as plain text, so turning
        // the text into the field's own form is left to `store`.
        case kKivBlobStringType: {
            EKivString text;
            return fetch(kKivBlobStringType, &text) && store(kKivStringType, text.getText());
        }
        case kKivUnicodePtrType:
        case kKivBlobUnicodeType: {
            EKivUnicode text;
            return fetch(kKivBlobUnicodeType, &text) && store(kKivUnicodeType, text.getText());
        }
        case kKivBlobType: {
            // A blob field answers with its own address; any other fills the blob pointed to.
            EKivBlob bytes;
            return carryAs(&bytes);
        }
        case kKivOrderType:
            return carryAs(CKivOrder());
        case kKivRecordType:
            return carryAs(EKivGuid());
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
        case kKivMarkType:
            // Fetch and store name the same type, so the bytes pass through uninterpreted and one
            // buffer of the size of a `long double` serves all these types.
            return carryAs(std::array<unsigned char, sizeof(long double)>{});
        default:
            return false;
    }
}

// A null pointer counts as empty, just like a text that starts with its terminator. If the value
// cannot be read as a pointer, the answer is false, which means "not known to be empty".
template <class Char>
bool IsEmptyText(const CKivMember& member, const void* image, KivBaseType pointerType) {
    const Char* text = nullptr;
    return member.getValue(image, pointerType, &text) && (text == nullptr || *text == 0);
}

/// Most text members cannot tell whether setting them changes anything, so an empty text has to be
/// recognised as naming nobody.
bool HoldsEmptyText(const CKivMember& member, const void* image) {
    switch (member.getBaseType()) {
        case kKivNativeStringType:
        case kKivBlobStringType:
            return IsEmptyText<char>(member, image, kKivStringPtrType);
        case kKivUnicodePtrType:
        case kKivBlobUnicodeType:
            return IsEmptyText<char16_t>(member, image, kKivUnicodePtrType);
        default:
            return false;
    }
}

/// Gives a text key a copy of the field's text, which the key may outlive.
template <class Traits>
bool CopyTextIntoKey(const CKivMember& member, const void* image, CKivKey* key) {
    typename Traits::Value text = nullptr;
    return member.getValue(image, Traits::FBaseType, &text) &&
           key->setValue(Traits::FArrayType, text);
}

// Text goes in through the key's `setValue`; for other types `getValue` writes straight into the
// key's own storage. The key must therefore have been made for this member's base type, as
// `getValueKey` does.
bool CopyValueIntoKey(const CKivMember& member, const void* image, CKivKey* key) {
    switch (const KivBaseType type = member.getBaseType()) {
        case kKivStringPtrType:
            return CopyTextIntoKey<PKivStringPtrType>(member, image, key);
        case kKivUnicodePtrType:
            return CopyTextIntoKey<PKivUnicodePtrType>(member, image, key);
        default:
            return member.getValue(image, type, key->getValuePtr(type));
    }
}

}  // namespace

void CKivMember::setRelativeInfo(KivTag relativeTag, KivClassID relativeClassID,
                                 bool includeSubclasses) {
    fRelativeTag = relativeTag;
    fRelativeClassID = relativeClassID;
    fIncludeSubclasses = includeSubclasses;
}

// `out` ends up null if no key can be made for the base type or the field cannot be read, so
// callers test the key itself for failure.
void CKivMember::getValueKey(TKivSwizzler<CKivKey>& out, const void* image) const {
    if (CKivKey::Make(out, KivValueKeyID(getBaseType())) && CopyValueIntoKey(*this, image, out)) {
        out->setTag(fTag);
    } else {
        out.reset();
    }
}

void CKivMember::getRelative(CKivSwizzler& out, const void* image, CKivPersist* owner) const {
    out.reset();
    CKivDatabase* database = owner != nullptr ? owner->getDatabase() : nullptr;
    // A key on the null tag would match every object whenever the field holds zero.
    if (database == nullptr || fRelativeTag == kKivNullTag) return;

    TKivSwizzler<CKivKey> key;
    getValueKey(key, image);
    if (!key) return;
    // The key came with this member's own tag, but the relative holds the value under
    // `fRelativeTag`. A field holding 42 thus finds an object whose value under that tag is 42.
    key->setTag(fRelativeTag);
    KivServicesOf(database)->findObject(out, fRelativeClassID, fIncludeSubclasses, key,
                                        kKivNoCallerValue);
}

// Runs the full lookup of `getRelative`, which yields at most one object, so the count is 1 or 0.
int32_t CKivMember::getRelativeCount(const void* image, CKivPersist* owner) const {
    CKivSwizzler relative;
    getRelative(relative, image, owner);
    return relative ? 1 : 0;
}

// Unlike `getRelative`, this leaves `fTag` on the key, so it walks the objects that hold the same
// value under this member's own tag.
void CKivMember::getIterator(TKivSwizzler<CKivIterator>& out, const void* image,
                             const CKivPersist* owner, const CKivSelect* selection, bool ascending,
                             int32_t callerValue) const {
    TKivSwizzler<CKivKey> key;
    getValueKey(key, image);
    GetKeyedIterator(out, owner != nullptr ? owner->getDatabase() : nullptr, key, selection,
                     ascending, callerValue);
}

void CKivMember::GetKeyedIterator(TKivSwizzler<CKivIterator>& out, CKivDatabase* database,
                                  CKivKey* key, const CKivSelect* selection, bool ascending,
                                  int32_t callerValue) {
    if (database == nullptr || key == nullptr) {
        out.reset();
        return;
    }
    // The key is set on a local selection, so the caller's selection, which is const, keeps the
    // key it came with.
    CKivSelect narrowed = selection != nullptr ? *selection : CKivSelect();
    if (CKivKey* callerKey = narrowed.getKey()) {
        // Both conditions have to hold: the caller's key narrows the result further and is not
        // replaced by ours.
        const TKivSwizzler<CKivAndKey> both(new CKivAndKey);
        both->addTerm(key);
        both->addTerm(callerKey);
        narrowed.setKey(both);
    } else {
        narrowed.setKey(key);
    }
    KivServicesOf(database)->getIterator(out, &narrowed, ascending, callerValue, true);
}

// Returns false without touching the field if there is no relative tag, no relative, no member for
// the tag on the relative's side, or no way to carry the value. The use is added only after the
// value has been stored.
bool CKivMember::adopt(void* image, CKivPersist* owner, CKivPersist* relative) {
    if (fRelativeTag == kKivNullTag || relative == nullptr) return false;
    KivTag relativeTag = fRelativeTag;
    TKivSwizzler<CKivPersist> holder;
    const CKivMember* relativeMember = relative->getMemberInfoByTag(relativeTag, holder);
    if (relativeMember == nullptr) return false;

    // The value is read from `holder`, which `getMemberInfoByTag` fills along with the member. If
    // the member cannot deliver the type, the holder is asked for it by tag.
    const auto fetch = [&](KivBaseType type, void* out) {
        return relativeMember->getValue(holder.get(), type, out) ||
               holder->getValue(relativeTag, type, out);
    };
    // A permanent owner takes the value by tag through its own `setDifferentValue`; for any other
    // owner it is written directly into the image.
    const auto store = [&](KivBaseType type, const void* in) {
        return owner->isPermanent() ? owner->setDifferentValue(fTag, type, in)
                                    : setValue(image, type, in);
    };
    if (!CarryValue(getBaseType(), fetch, store)) return false;

    CKivDatabase* database = owner->getDatabase();
    // An owner that is not yet in a database uses that of its relative.
    if (database == nullptr) database = relative->getDatabase();
    if (database != nullptr) owner->addUse(database);
    return true;
}

// True only if the field changed and a former relative was known. The field may thus have been
// reset although the answer is false, namely when it named an object that could not be found. With
// `direct` unset, only a member that is a relation is orphaned.
bool CKivMember::orphan(void* image, CKivPersist* owner, CKivPersist* relative, bool direct) {
    const void* defaultValue = getDefaultValuePtr();
    if ((!direct && !isRelation()) || defaultValue == nullptr) return false;
    if (HoldsEmptyText(*this, image)) return false;

    // Once the field is reset it no longer tells whom it named.
    TKivSwizzler<CKivPersist> former(relative);
    if (!former) getRelative(former, image, owner);

    const KivBaseType type = getBaseType();
    // A blob is passed as the address of a pointer to it, every other type as the address of the
    // value itself.
    const void* in = type == kKivBlobType ? &defaultValue : defaultValue;
    const bool changed =
        direct ? setDifferentValue(image, type, in) : owner->setDifferentValue(fTag, type, in);
    if (!changed || !former) return false;

    // An owned relative goes away together with the relation; otherwise the owner gives up one
    // use, the counterpart of the `addUse` in `adopt`.
    if (fOwnsRelative) {
        former->removeObject();
    } else {
        owner->removeUse();
    }
    return true;
}

bool CKivMember::orphanAll(void* image, CKivPersist* owner, bool direct) {
    return orphan(image, owner, nullptr, direct);
}

void CKivMember::add(void* image, CKivDatabase*, CKivPersist* owner) {
    if (fInverseTag == kKivNullTag || owner->isRekeying()) return;
    const CKivRelationFocus focus(owner, this);
    TKivSwizzler<CKivPersist> relative;
    getRelative(relative, image, owner);
    if (relative) relative->adopt(fInverseTag, owner);
}

// The order matters: `leaveInverse` finds the relative through the field's value, which
// `orphanOnRemove` may reset.
void CKivMember::remove(void* image, CKivPersist* owner, CKivDatabase*) {
    leaveInverse(image, owner);
    orphanOnRemove(image, owner);
}

void CKivMember::leaveInverse(const void* image, CKivPersist* owner) const {
    if (fInverseTag == kKivNullTag || owner->isRekeying()) return;
    const CKivRelationFocus focus(owner, this);
    // The relative's `orphan` may remove the object it owned, and that removal can lead back here
    // for the same owner and member. The reentry test ends the circle.
    if (focus.isReentry()) return;
    // The relative's side would otherwise go on naming an object that is gone. The field itself
    // keeps its value, as every other field of a removed object does.
    TKivSwizzler<CKivPersist> relative;
    getRelative(relative, image, owner);
    if (relative) relative->orphan(fInverseTag, owner);
}

void CKivMember::orphanOnRemove(void* image, CKivPersist* owner) {
    if (orphansOnRemove(owner)) orphanAll(image, owner, true);
}

bool CKivMember::orphansOnRemove(const CKivPersist* owner) const {
    return fRelativeTag != kKivNullTag && !owner->isRekeying();
}
