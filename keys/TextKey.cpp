/*
 * Implements the keys that hold a text and compare it with the text of an entry. One template
 * serves pointers to 8-bit and 16-bit text, and a specialization keeps its text in a CKivString.
 * In the pointer keys kKivKeyOwnsValue tells whether fValue is the key's own copy or a borrowed
 * pointer, and assignText follows that flag when it replaces the text. A change of text has to
 * drop the cached hash as well, and match-all keys answer equal without looking at the entry.
 */
#include "kiv/keys/TextKey.h"

#include <type_traits>

#include "keys/KeyInternals.h"
#include "kiv/indextrees/KeyManager.h"
#include "kiv/metadata/Convert.h"
#include "kiv/storage/Stream.h"

// The keys that point to their text

template <class T>
TKivKey<T>::TKivKey(KivTag tag, const Char* text, int32_t matchMask)
    : TKivPooledKey<TKivKey, CKivTypeKey>(tag) {
    // With false just the pointer is kept, so the text has to live as long as the key uses it.
    // SetValue turns an empty text into null.
    T::SetValue(&text, &fValue, false);
    this->setMatchMask(matchMask);
}

template <class T>
TKivKey<T>::TKivKey(const TKivKey& other) : TKivPooledKey<TKivKey, CKivTypeKey>(other) {
    // The flag as it stands after the base is copied decides whether this key duplicates the text
    // or shares the pointer.
    assignText(other.fValue);
}

template <class T>
TKivKey<T>::~TKivKey() noexcept(false) {
    // Assigning null frees a text the key owns and merely drops a borrowed one.
    assignText(nullptr);
}

template <class T>
void TKivKey<T>::New(CKivSwizzler& out) {
    out.assign(new TKivKey);
}

template <class T>
CKivKey* TKivKey<T>::clone() const {
    return new TKivKey(*this);
}

template <class T>
CKivKey* TKivKey<T>::getAnother() const {
    auto* blank = new TKivKey;
    blank->fValue = T::FValueDefault;
    return blank;
}

template <class T>
void TKivKey<T>::assignText(const Char* text) {
    this->forgetHash();
    T::SetValue(&text, &fValue, this->hasFlag(kKivKeyOwnsValue));
}

template <class T>
void TKivKey<T>::copyText(const Char* text) {
    // A borrowed pointer has to be cleared before the flag is set, or assignText would free memory
    // that belongs to the caller. The flag in turn has to be set before assignText, which would
    // otherwise borrow the new text too.
    if (!this->hasFlag(kKivKeyOwnsValue)) fValue = nullptr;
    this->setFlag(kKivKeyOwnsValue, true);
    assignText(text);
}

template <class T>
int32_t TKivKey<T>::compare(const CKivPersistBase* source, int32_t position, int32_t* order) const {
    return this->answer(
        this->isMatchAll() ? kKivEqual : this->textCompare(source, position, fValue), order);
}

template <class T>
bool TKivKey<T>::canPositionSearch() const {
    return this->canPositionTextSearch();
}

template <class T>
KivBaseType TKivKey<T>::getOrderedEntryType() const {
    // A caseless key gets kKivNullType, since canPositionTextSearch requires case to count.
    return this->canPositionSearch() ? T::FArrayType : kKivNullType;
}

template <class T>
bool TKivKey<T>::getValue(KivBaseType type, void* value) const {
    // The caller receives the key's own pointer, not a copy. If the key owns the text, the pointer
    // is good until the text is replaced or the key is destroyed.
    if (type != T::FBaseType) return false;
    *static_cast<const Char**>(value) = fValue;
    return true;
}

template <class T>
bool TKivKey<T>::setValue(KivBaseType type, const void* value) {
    const auto* text = static_cast<const Char*>(value);
    // The array type leaves the key with its own copy in every case. The pointer type follows the
    // flag: a key that borrows goes on borrowing, and one that owns makes a copy.
    if (type == T::FArrayType) {
        copyText(text);
    } else if (type == T::FBaseType) {
        assignText(text);
    } else {
        return false;
    }
    return true;
}

template <class T>
void* TKivKey<T>::getValuePtr(KivBaseType) {
    return &fValue;
}

template <class T>
uint32_t TKivKey<T>::getHashValue() {
    return this->cacheHash([this] { return T::HashValue(fValue); });
}

template <class T>
int32_t TKivKey<T>::getFileLength(const CKivFormat*) const {
    return this->getTextRecordLength(T::FValueFileLength);
}

template <class T>
void TKivKey<T>::readObject(CKivStream* stream, KivTag tag, int32_t matchMask, KivTag listTag) {
    CKivTypeKey::readObject(stream, tag, matchMask, listTag);
    this->readTextFlags(stream);
    // One more than the field, which need not hold a terminator.
    Char text[kKivKeyTextFieldLength + 1] = {};
    // The base has read the match-all flag by now. For such a key no value is read, `text` stays
    // empty and fValue ends up null.
    if (!this->isMatchAll()) {
        if constexpr (std::is_same_v<Char, char>) {
            stream->readString(text, kKivKeyTextFieldLength, kKivKeyValueTag);
        } else {
            stream->readUnicode(text, kKivKeyTextFieldLength, kKivKeyValueTag);
        }
    }
    // The buffer goes when this method returns, so the key must not borrow it.
    copyText(text);
}

template <class T>
void TKivKey<T>::writeObject(CKivStream* stream, KivTag itemTag) const {
    this->writeTextRecord(stream, kKeyClassID, itemTag, fValue);
}

// The member bodies are in this file, so a further pointer type needs its own line here.
template class TKivKey<PKivStringPtrType>;
template class TKivKey<PKivUnicodePtrType>;

// The native text key

using NativeKey = TKivKey<PKivNativeStringType>;

NativeKey::TKivKey(KivTag tag, const char* text, int32_t matchMask)
    : TKivPooledKey(tag), fValue(text) {
    setMatchMask(matchMask);
}

void NativeKey::New(CKivSwizzler& out) {
    out.assign(new TKivKey);
}

CKivKey* NativeKey::clone() const {
    return new TKivKey(*this);
}

CKivKey* NativeKey::getAnother() const {
    return new TKivKey;
}

int32_t NativeKey::compare(const CKivPersistBase* source, int32_t position, int32_t* order) const {
    if (isMatchAll()) return answer(kKivEqual, order);
    // Native members normally get the 8-bit text index, whose entries are cut.
    if (position >= 0 && KivTypeOfClassID(source->getClassID()) == kKivStringType &&
        getTag() == KivGetIndexedTag()) {
        return answer(textCompare(source, position, fValue.c_str()), order);
    }
    CKivString entryText;
    // If the fetch stores nothing, the key is compared with the empty text that entryText starts
    // as.
    KivFetchValue(source, position, getTag(), kKivNativeStringType, &entryText);
    // Compare takes the key's text first, yet returns the relation of the entry to the key.
    return answer(PKivNativeStringType::Compare(this, fValue, entryText), order);
}

bool NativeKey::canPositionSearch() const {
    return canPositionTextSearch();
}

bool NativeKey::getValue(KivBaseType type, void* value) const {
    if (type != kKivNativeStringType) return false;
    *static_cast<CKivString*>(value) = fValue;
    return true;
}

bool NativeKey::setValue(KivBaseType type, const void* value) {
    forgetHash();
    if (type != kKivNativeStringType) {
        return KivConvertKeyValue(type, value, kKivNativeStringType, &fValue);
    }
    // For the native type the input is a plain char pointer, whereas getValue writes a CKivString
    // for the same type.
    fValue = CKivString(static_cast<const char*>(value));
    return true;
}

void* NativeKey::getValuePtr(KivBaseType) {
    return &fValue;
}

uint32_t NativeKey::getHashValue() {
    return cacheHash([this] { return PKivNativeStringType::HashValue(fValue); });
}

int32_t NativeKey::getFileLength(const CKivFormat*) const {
    return getTextRecordLength(PKivNativeStringType::FValueFileLength);
}

void NativeKey::readObject(CKivStream* stream, KivTag tag, int32_t matchMask, KivTag listTag) {
    CKivTypeKey::readObject(stream, tag, matchMask, listTag);
    readTextFlags(stream);
    // Unlike the pointer keys, a match-all key read here keeps the fValue it had.
    if (!isMatchAll()) {
        stream->readNativeString(fValue, PKivNativeStringType::FValueFileLength, kKivKeyValueTag);
    }
}

void NativeKey::writeObject(CKivStream* stream, KivTag itemTag) const {
    stream->openComparision(kKeyClassID, this, itemTag);
    writeTextFlags(stream);
    if (!ignoresValue()) {
        // The length counts the terminator, so "abc" is written with length 4.
        stream->writeNativeString(fValue, static_cast<int32_t>(fValue.length()) + 1,
                                  kKivKeyValueTag);
    }
    stream->closeComparision();
}
