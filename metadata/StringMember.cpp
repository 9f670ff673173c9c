#include "kiv/metadata/StringMember.h"

#include <algorithm>
#include <array>
#include <string>
#include <type_traits>

#include "kiv/keys/TextKey.h"
#include "kiv/metadata/Convert.h"
#include "kiv/metadata/PlainLayout.h"
#include "kiv/storage/Stream.h"
#include "kiv/storage/String.h"
#include "metadata/SourceText.h"

namespace {

/// Room for the longest field and a terminator.
template <class Char>
using TextBuffer = std::array<Char, CKivStringMember::kMaxLength + 1>;

/// Copies a text that ends after `length` characters at the latest, and fills up with zeros.
template <class Char>
void CopyPadded(const Char* text, Char* out, size_t length) {
    const size_t used = KivTextLength(text, length);
    std::char_traits<Char>::move(out, text, used);
    std::fill(out + used, out + length, Char{});
}

template <class Char>
bool AreEqual(const Char* first, const Char* second, size_t length) {
    return std::equal(first, first + KivTextLength(first, length), second,
                      second + KivTextLength(second, length));
}

/// `text` itself if it has a terminator, else a copy with one. Several copies last at a time, since
/// a comparison holds two and may load objects meanwhile.
template <class Char>
const Char* Terminated(const Char* text, size_t length) {
    if (KivTextLength(text, length) < length) return text;
    static constinit std::array<TextBuffer<Char>, 8> copies{};
    static constinit size_t next = 0;
    Char* copy = copies[next++ % copies.size()].data();
    *std::copy_n(text, length, copy) = 0;
    return copy;
}

}  // namespace

template <class Traits>
TKivMember<Traits>::TKivMember(int32_t offset, KivTag tag, const char* name, int16_t length)
    : CKivMember(offset, tag, name) {
    setStringLength(length);
}

template <class Traits>
void TKivMember<Traits>::setStringLength(int16_t length) {
    if (length >= 0 && length <= kMaxLength) fLength = length == 0 ? kMaxLength : length;
}

template <class Traits>
KivDataType TKivMember<Traits>::getDataType() const {
    return Traits::FDataType;
}

template <class Traits>
int32_t TKivMember<Traits>::getFileLength(const void*, const CKivFormat*) const {
    return fLength * static_cast<int32_t>(sizeof(typename Traits::Char));
}

template <class Traits>
CKivKey* TKivMember<Traits>::getKey() const {
    return new TKivKey<Traits>(kKivNullTag, Traits::FValueDefault);
}

template <class Traits>
void* TKivMember<Traits>::getValuePtr(const void* image, KivBaseType) {
    return isInMemory() ? fieldAddress(image) : nullptr;
}

template <class Traits>
const void* TKivMember<Traits>::getDefaultValuePtr() const {
    return &Traits::FValueDefault;
}

template class TKivMember<PKivNativeStringType>;
template class TKivMember<PKivStringPtrType>;
template class TKivMember<PKivUnicodePtrType>;

// Native text

bool CKivNativeStringMember::getValue(const void* image, KivBaseType type, void* out) const {
    return isInMemory() && CKivType::Convert(kKivNativeStringType, fieldAddress(image), type, out);
}

bool CKivNativeStringMember::getDefaultValue(KivBaseType type, void* out) const {
    return CKivType::Convert(kKivNativeStringType, getDefaultValuePtr(), type, out);
}

bool CKivNativeStringMember::setValue(void* image, KivBaseType type, const void* in) {
    if (!isInMemory() || !CKivSourceText::Converts(type, kKivNativeStringType)) return false;
    // An index has to file the text as it will come back from the record.
    const CKivSourceText text(type, in, getStringLength() - 1);
    text.copyTerminatedTo(fieldOf<CKivString>(image).data());
    return true;
}

bool CKivNativeStringMember::isEqual(const void* image, const void* otherImage) const {
    return isInMemory() && fieldOf<CKivString>(image) == fieldOf<CKivString>(otherImage);
}

void CKivNativeStringMember::resetValue(void* image, CKivParent*) {
    if (isInMemory()) fieldOf<CKivString>(image).clear();
}

void CKivNativeStringMember::update(void* image, CKivParent*, const void* sourceImage) {
    if (isInMemory()) setValue(image, kKivNativeStringType, fieldAddress(sourceImage));
}

void CKivNativeStringMember::readObject(void* image, CKivStream* stream, CKivPersist*) {
    if (isInMemory()) {
        stream->readNativeString(fieldOf<CKivString>(image), getStringLength(), fTag);
    } else {
        CKivString dropped;
        stream->readNativeString(dropped, getStringLength(), fTag);
    }
}

void CKivNativeStringMember::writeObject(const void* image, CKivStream* stream) {
    const CKivString& text =
        isInMemory() ? fieldOf<CKivString>(image) : PKivNativeStringType::FValueDefault;
    stream->writeNativeString(text, getStringLength(), fTag);
}

// Text in place

template <class Traits>
bool TKivArrayMember<Traits>::give(const Char* text, KivBaseType type, void* out) const {
    const size_t length = this->getStringLength();
    if (type != Traits::FArrayType) {
        return CKivType::Convert(Traits::FArrayType, Terminated(text, length), type, out);
    }
    CopyPadded(text, static_cast<Char*>(out), length);
    return true;
}

template <class Traits>
bool TKivArrayMember<Traits>::getValue(const void* image, KivBaseType type, void* out) const {
    return this->isInMemory() && give(text(image), type, out);
}

template <class Traits>
bool TKivArrayMember<Traits>::getDefaultValue(KivBaseType type, void* out) const {
    return give(Traits::FValueDefault, type, out);
}

template <class Traits>
bool TKivArrayMember<Traits>::setValue(void* image, KivBaseType type, const void* in) {
    if (!this->isInMemory() || !CKivSourceText::Converts(type, Traits::FArrayType)) return false;
    const size_t length = this->getStringLength();
    const CKivSourceText source(type, in, length);
    source.copyTo(text(image));
    std::fill(text(image) + source.length(), text(image) + length, Char{});
    return true;
}

template <class Traits>
bool TKivArrayMember<Traits>::isEqual(const void* image, const void* otherImage) const {
    return this->isInMemory() && AreEqual(text(image), text(otherImage), this->getStringLength());
}

template <class Traits>
void TKivArrayMember<Traits>::resetValue(void* image, CKivParent*) {
    if (this->isInMemory()) std::fill_n(text(image), this->getStringLength(), Char{});
}

template <class Traits>
void TKivArrayMember<Traits>::update(void* image, CKivParent*, const void* sourceImage) {
    if (this->isInMemory()) CopyPadded(text(sourceImage), text(image), this->getStringLength());
}

template <class Traits>
void TKivArrayMember<Traits>::readObject(void* image, CKivStream* stream, CKivPersist*) {
    TextBuffer<Char> dropped;
    Char* target = this->isInMemory() ? text(image) : dropped.data();
    if constexpr (std::is_same_v<Char, char>) {
        stream->readString(target, this->getStringLength(), this->fTag);
    } else {
        stream->readUnicode(target, this->getStringLength(), this->fTag);
    }
}

template <class Traits>
void TKivArrayMember<Traits>::writeObject(const void* image, CKivStream* stream) {
    // Whatever lies behind the terminator stays out of the file.
    TextBuffer<Char> padded;
    const int16_t length = this->getStringLength();
    CopyPadded(this->isInMemory() ? text(image) : Traits::FValueDefault, padded.data(), length);
    padded[length] = 0;
    if constexpr (std::is_same_v<Char, char>) {
        stream->writeString(padded.data(), length, this->fTag);
    } else {
        stream->writeUnicode(padded.data(), length, this->fTag);
    }
}

template <class Traits>
bool TKivArrayMember<Traits>::describePlainly(CKivPlainLayout& layout, int32_t base) const {
    return std::is_same_v<Char, char> && this->isInMemory() &&
           layout.add({base + this->getOffset(), this->getStringLength(), true});
}

template class TKivArrayMember<PKivStringPtrType>;
template class TKivArrayMember<PKivUnicodePtrType>;

bool CKivStringMember::isDifferentValue(void* image, KivBaseType, const void* in) const {
    // The address of the default is that of a pointer, not of characters.
    const char* other = in == getDefaultValuePtr() ? kKivEmptyString : static_cast<const char*>(in);
    return isInMemory() && !AreEqual(text(image), other, getStringLength());
}

bool CKivStringMember::setDifferentValue(void* image, KivBaseType type, const void* in) {
    if (!isInMemory()) return false;
    TextBuffer<char> before;
    CopyPadded(text(image), before.data(), getStringLength());
    return setValue(image, type, in) && !AreEqual(text(image), before.data(), getStringLength());
}
