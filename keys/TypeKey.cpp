/*
 * Implements the keys that hold one value of fixed size, such as a number or a GUID, with the
 * traits class T supplying type, normal form and stream access. A comparison fetches the entry's
 * value, brings both sides to normal form and reports how the entry relates to the key. Setting or
 * reading a value normalizes it and drops the cached hash, which is worked out from the value when
 * next asked for. The Hash overloads are chosen by the value's type.
 */
#include "kiv/keys/TypeKey.h"

#include <cmath>
#include <concepts>
#include <cstring>
#include <type_traits>

#include "keys/KeyInternals.h"
#include "kiv/metadata/Convert.h"
#include "kiv/storage/Stream.h"

namespace {

/// What a comparison record adds to the length of the key base, before its value.
constexpr int32_t kComparisonRecordLength = 3;

// The hashes place entries in stored hash trees, so their oddities have to stay.

constexpr uint32_t kHashSeed = 0x6B5ACDA5;
constexpr uint32_t kSignBit = 0x80000000;

/// Truncates to 32 bits, saturating at -2^31 and 2^32 - 1. NaN goes with the lowest.
uint32_t Saturate(double number) {
    // The negated test also catches NaN, for which each ordered comparison is false.
    if (!(number > INT32_MIN)) return kSignBit;
    // The way through int64_t is needed because converting a negative double straight to uint32_t
    // is undefined. -1.5 becomes -1 and then 0xFFFFFFFF.
    return number >= UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(static_cast<int64_t>(number));
}

/// The remainder of one byte under the CCITT polynomial, most significant bit first.
constexpr uint16_t RemainderOf(uint8_t byte) {
    constexpr uint16_t kPolynomial = 0x1021;
    // The byte starts in the upper half and moves out bit by bit. For byte 1 the set bit reaches
    // the top after seven shifts, and the eighth applies the polynomial, which leaves 0x1021.
    auto remainder = static_cast<uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit) {
        remainder =
            static_cast<uint16_t>(remainder << 1 ^ (remainder >> 15 != 0 ? kPolynomial : 0));
    }
    return remainder;
}

uint32_t Hash(std::integral auto value) {
    // A negative short is sign-extended before the seed is applied. 5 gives 0x6B5ACDA0.
    return static_cast<uint32_t>(value) ^ kHashSeed;
}

uint32_t Hash(const EKivLongLong& value) {
    // The high half counts just when the low half is 0, so 5 and 2^32 + 5 hash alike.
    return Hash(value.fLow != 0 ? value.fLow : value.fHigh);
}

template <std::floating_point Real>
uint32_t Hash(Real value) {
    using Sum = std::conditional_t<std::is_same_v<Real, float>, float, double>;
    // A float is added in float precision, where neighbouring values of this size are 128 apart,
    // so 1.0f and 2.0f give the same hash. A wider sum would change hashes that are already
    // stored. Long double is narrowed to double.
    const Sum sum = static_cast<Sum>(value) + static_cast<Sum>(kHashSeed);
    return Saturate(sum);
}

uint32_t Hash(const EKivGuid& value) {
    uint16_t checksum = UINT16_MAX;
    for (const uint8_t byte : value.getBytes()) {
        // The low byte of the checksum, mixed with the input byte, selects the remainder, and the
        // high byte is moved down and mixed in.
        checksum = RemainderOf(static_cast<uint8_t>(checksum ^ byte)) ^ checksum >> 8;
    }
    // The signed cast matters: a checksum of 0x8000 is extended to 0xFFFF8000 before the seed is
    // applied.
    return Hash(static_cast<int16_t>(checksum));
}

/// A Char member gives no type but its own, yet it is indexed and searched as a Short.
bool FetchChar(const CKivPersistBase* source, int32_t position, KivTag tag, int16_t& value) {
    int8_t character = 0;
    if (!KivFetchValue(source, position, tag, kKivCharType, &character)) return false;
    value = character;  // NOLINT(bugprone-signed-char-misuse): signed on every host
    return true;
}

/// A value given to a key of `T`. A Char, which no conversion turns into anything, is taken by
/// the Short key, since its member is indexed and searched as a Short.
template <class T>
bool Take(KivBaseType type, const void* given, typename T::Value& value) {
    if constexpr (std::is_same_v<T, PKivShortType>) {
        if (type == kKivCharType) {
            // Widening keeps the sign, so a Char of -1 becomes the Short -1.
            value = *static_cast<const int8_t*>(given);
            return true;
        }
    }
    return KivConvertKeyValue(type, given, T::FBaseType, &value);
}

template <class T>
bool Fetch(const CKivPersistBase* source, int32_t position, KivTag tag, typename T::Value& value) {
    // Most searches meet entries that hold the very value, and read it without a conversion.
    if (position >= 0) {
        // The source is treated as a node just for positions from 0 up. A null address means that
        // the value cannot be read in place, and the general fetch follows.
        if (const void* const copy =
                KivAsNode(source)->getEntryValueAddress(position, tag, T::FBaseType)) {
            value = *static_cast<const typename T::Value*>(copy);
            return true;
        }
    }
    if (KivFetchValue(source, position, tag, T::FBaseType, &value)) return true;
    // Char comes last, after the ordinary fetch has failed, and for the Short key alone.
    if constexpr (std::is_same_v<T, PKivShortType>) return FetchChar(source, position, tag, value);
    return false;
}

}  // namespace

bool CKivTypeKey::hasStoredForm() const {
    return true;
}

int32_t CKivTypeKey::getFileLength(const CKivFormat* format) const {
    return CKivKey::getFileLength(format) + kComparisonRecordLength;
}

void CKivTypeKey::readObject(CKivStream* stream, KivTag tag, int32_t matchMask, KivTag listTag) {
    CKivKey::readObject(stream, tag, matchMask, listTag);
    // Read before the value, because readObject in the derived keys asks isMatchAll whether to
    // read one.
    setMatchAll(stream->readBoolean(kKivMatchAllTag));
    forgetHash();
}

template <class T>
void TKivTypeKey<T>::New(CKivSwizzler& out) {
    out.assign(new TKivTypeKey);
}

template <class T>
CKivKey* TKivTypeKey<T>::clone() const {
    return new TKivTypeKey(*this);
}

template <class T>
CKivKey* TKivTypeKey<T>::getAnother() const {
    return new TKivTypeKey;
}

template <class T>
bool TKivTypeKey<T>::GetObjectValue(const CKivPersistBase* object, KivTag tag, Value& value) {
    if (!Fetch<T>(object, kKivNoEntry, tag, value)) return false;
    // The value is in normal form only when the method returns true.
    value = T::Normalize(value);
    return true;
}

template <class T>
int32_t TKivTypeKey<T>::compare(const CKivPersistBase* source, int32_t position,
                                int32_t* order) const {
    if (this->isMatchAll()) return this->answer(kKivEqual, order);
    // Starts as zero, which is what the key is compared with if Fetch stores nothing.
    Value fetched{};
    Fetch<T>(source, position, this->getTag(), fetched);
    const Value entry = T::Normalize(fetched);
    // Normalizing the key's side again covers a value written through getValuePtr, which bypasses
    // setValue.
    const Value own = T::Normalize(fValue);
    if constexpr (std::is_floating_point_v<Value>) {
        // An index key needs one fixed place for NaN: equal to another NaN and after the numbers.
        // In the opposite case, a NaN entry against a number, both tests below fail and the answer
        // is greater, which agrees with this order.
        if (this->isIndexKey() && std::isnan(own)) {
            return this->answer(std::isnan(entry) ? kKivEqual : kKivLess, order);
        }
    }
    if (entry == own) return this->answer(kKivEqual, order);
    return this->answer(entry < own ? kKivLess : kKivGreater, order);
}

template <class T>
KivBaseType TKivTypeKey<T>::getOrderedEntryType() const {
    return this->canPositionSearch() ? T::FBaseType : kKivNullType;
}

template <class T>
bool TKivTypeKey<T>::getValue(KivBaseType type, void* value) const {
    if (type != T::FBaseType) return CKivType::Convert(T::FBaseType, &fValue, type, value);
    std::memcpy(value, &fValue, sizeof fValue);
    return true;
}

template <class T>
bool TKivTypeKey<T>::setValue(KivBaseType type, const void* value) {
    this->forgetHash();
    if (type != T::FBaseType) {
        const bool taken = Take<T>(type, value, fValue);
        // The value is normalized whether or not the conversion succeeded, so fValue keeps its
        // normal form on both paths.
        fValue = T::Normalize(fValue);
        return taken;
    }
    // memmove allows for `value` being the key's own fValue, whose address getValuePtr hands out.
    std::memmove(&fValue, value, sizeof fValue);
    fValue = T::Normalize(fValue);
    return true;
}

template <class T>
void* TKivTypeKey<T>::getValuePtr(KivBaseType) {
    return &fValue;
}

template <class T>
uint32_t TKivTypeKey<T>::getHashValue() {
    return this->cacheHash([this] { return KivUsableHash(Hash(fValue)); });
}

template <class T>
int32_t TKivTypeKey<T>::getFileLength(const CKivFormat* format) const {
    return CKivTypeKey::getFileLength(format) + static_cast<int32_t>(T::FValueFileLength);
}

template <class T>
void TKivTypeKey<T>::readObject(CKivStream* stream, KivTag tag, int32_t matchMask, KivTag listTag) {
    CKivTypeKey::readObject(stream, tag, matchMask, listTag);
    // A match-all record leaves fValue as it was.
    if (!this->isMatchAll()) fValue = T::Normalize(T::Read(stream, kKivKeyValueTag));
}

template <class T>
void TKivTypeKey<T>::writeObject(CKivStream* stream, KivTag itemTag) const {
    stream->openComparision(kKeyClassID, this, itemTag);
    // The value is left out when the key ignores it, but the record is opened and closed either
    // way.
    if (!this->ignoresValue()) T::Write(stream, fValue, kKivKeyValueTag);
    stream->closeComparision();
}

template class TKivTypeKey<PKivBooleanType>;
// This key also serves Char members, by way of Take and FetchChar.
template class TKivTypeKey<PKivShortType>;
template class TKivTypeKey<PKivULongType>;
template class TKivTypeKey<PKivLongType>;
template class TKivTypeKey<PKivLongLongType>;
template class TKivTypeKey<PKivFloatType>;
template class TKivTypeKey<PKivDoubleType>;
template class TKivTypeKey<PKivLongDoubleType>;
template class TKivTypeKey<PKivGuidType>;
