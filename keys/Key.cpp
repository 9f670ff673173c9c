/*
 * Makes keys from class numbers and supplies the plain behaviour of a key without a value: it
 * converts nothing, has no stored form and is its own first leaf. The factories work in a fixed
 * order: Make creates the object, GetByClassID gives it tag and match mask, and the value comes
 * last, through setValue. GetKey puts a type lookup in front, so that a caller can name a member
 * instead of a key class. An answer of 0 from either can still leave a usable key behind, because
 * a null value also gives 0.
 */
#include "kiv/keys/Key.h"

#include "kiv/metadata/Order.h"
#include "kiv/objectmodel/Environment.h"
#include "kiv/objectmodel/MetaClass.h"
#include "kiv/storage/ContainerStream.h"

namespace {

constexpr int32_t kBaseFileLength = 13;

/// The type of the key for a member of `memberType`: that of the index on such a member.
constexpr KivBaseType KeyTypeOf(KivBaseType memberType) {
    // No key class holds the short integer types, which are indexed widened.
    if (memberType == kKivCharType) return kKivShortType;
    // A kKivCharType member thus gets a kKivShortType key and a kKivUShortType member a
    // kKivULongType key; other types are kept.
    return memberType == kKivUShortType ? kKivULongType : memberType;
}

constexpr int kCaseShift = 14;
constexpr int32_t kCaseMask = 3;

}  // namespace

void CKivKeyID::setCaseSensitivity(KivCaseSensitivity sensitivity) {
    int32_t bits = sensitivity;
    if (sensitivity == kKivDefaultCaseSensitivity) {
        // The default is resolved now, so a later change of it does not reach this ID. Without an
        // environment, full sensitivity applies.
        const CKivEnvironment* environment = CKivEnvironment::FEnvironment;
        bits = environment != nullptr ? environment->getDefaultCaseSensitivity()
                                      : kKivFullCaseSensitivity;
    }
    // Bits 14 and 15 are cleared before the new value goes in, and the rest of the ID stays: a
    // value of 2 sets 0x8000.
    fClassID = (fClassID & ~(kCaseMask << kCaseShift)) | (bits & kCaseMask) << kCaseShift;
}

CKivKeyBase::CKivKeyBase() = default;

// The heap flag is added whatever the original has, which suits clone methods that copy with new.
CKivKeyBase::CKivKeyBase(const CKivKeyBase& other)
    : CKivRefCnt(other),
      fFlags(other.fFlags | kKivKeyOnHeap),
      fTag(other.fTag),
      fMatchMask(other.fMatchMask),
      fHash(other.fHash) {}

CKivKeyBase::~CKivKeyBase() noexcept(false) = default;

bool CKivKeyBase::Make(TKivSwizzler<CKivKey>& key, KivClassID keyClassID) {
    // The number may come from a file, and an application's key classes may have any number.
    CKivSwizzler made;
    CKivMetaClassBase::GetObject(made, keyClassID);
    // A number that gives no object, or one that is no key, empties `key`, so an earlier key does
    // not survive a failure.
    key = dynamic_cast<CKivKey*>(made.get());
    return key.get() != nullptr;
}

int32_t CKivKeyBase::GetByClassID(TKivSwizzler<CKivKey>& key, KivClassID keyClassID, KivTag tag,
                                  const void* value, int32_t matchMask) {
    if (!Make(key, keyClassID)) return 0;
    key->setTag(tag);
    key->setMatchMask(matchMask);
    return value != nullptr && key->setValue(KivTypeOfClassID(keyClassID), value);
}

int32_t CKivKeyBase::GetKey(TKivSwizzler<CKivKey>& key, CKivDatabase* database, KivClassID classID,
                            KivTag tag, KivBaseType valueType, const void* value,
                            int32_t matchMask) {
    const KivBaseType memberType = CKivPersistBase::GetTagType(database, classID, tag);
    // With a null value this answers 0 even on success, so `key` is tested instead.
    GetByClassID(key, KivValueKeyID(KeyTypeOf(memberType)), tag, nullptr, matchMask);
    return key.get() != nullptr && value != nullptr && key->setValue(valueType, value);
}

bool CKivKeyBase::canPositionSearch() const {
    // "Not equal" matches on both sides of its value.
    return (fMatchMask & kKivAnyRelation) != (kKivLess | kKivGreater) &&
           !hasFlag(kKivKeyLeadingWildcard);
}

CKivKey* CKivKeyBase::getAnother() const {
    return nullptr;
}

bool CKivKeyBase::getValue(KivBaseType, void*) const {
    return false;
}

bool CKivKeyBase::setValue(KivBaseType, const void*) {
    return false;
}

uint32_t CKivKeyBase::getHashValue() {
    return fHash;
}

void CKivKeyBase::setTag(KivTag tag) {
    fTag = tag;
}

void CKivKeyBase::getOrder(CKivOrder* order) const {
    order->addTag(fTag);
}

bool CKivKeyBase::isOrderReversed() const {
    return false;
}

CKivKey* CKivKeyBase::getFirstLeafTerm() {
    // Valid only while each object that gets here is a CKivKey; the cast checks nothing.
    return static_cast<CKivKey*>(this);
}

bool CKivKeyBase::holds(const CKivKeyBase* key) const {
    return key == this;
}

CKivAndKeyBase* CKivKeyBase::asAndKey() {
    return nullptr;
}

bool CKivKeyBase::hasStoredForm() const {
    return false;
}

int32_t CKivKeyBase::getFileLength(const CKivFormat*) const {
    return kBaseFileLength;
}

void CKivKeyBase::readObject(CKivStream*, KivTag tag, int32_t matchMask, KivTag) {
    fTag = tag;
    fMatchMask = matchMask;
}

void CKivKeyBase::writeObject(CKivStream*, KivTag) const {}

void CKivKeyBase::convert(CKivFormat*, CKivFormat*) {}

void KivRequireStorableKey(const CKivKeyBase* key) {
    KivRequire(key == nullptr || key->getNestingDepth() <= CKivContainerStream::kMaxListDepth);
}
