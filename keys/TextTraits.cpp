// The operations of the text types that only keys use.

#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

#include "keys/KeyInternals.h"
#include "kiv/keys/TextCompare.h"
#include "kiv/metadata/TypeTraits.h"
#include "kiv/storage/String.h"

namespace {

/// Null when there is no memory.
template <class Char>
const Char* Duplicate(const Char* text) {
    // The length counts units, not bytes, and includes the terminator: "abc" takes 4 bytes as char
    // and 8 as char16_t.
    const size_t size = (std::char_traits<Char>::length(text) + 1) * sizeof(Char);
    void* copy = std::malloc(size);
    return copy != nullptr ? static_cast<const Char*>(std::memcpy(copy, text, size)) : nullptr;
}

template <class T>
void SetText(typename T::Value text, typename T::Value& destination, bool copy) {
    // Empty and null text are stored alike, as null.
    if (text != nullptr && *text == 0) text = nullptr;
    if (!copy) {
        // The old pointer is dropped without being freed, as it was not copied here.
        destination = text;
        return;
    }
    // The new text may lie within the old one, so that is freed last.
    const auto* old = std::exchange(destination, text != nullptr ? Duplicate(text) : nullptr);
    if (old != T::FValueDefault) std::free(const_cast<typename T::Char*>(old));
    // Reported last, when the old text is gone and the destination is null, so no dangling pointer
    // is left behind.
    if (text != nullptr && destination == nullptr) KivFail(kKivOutOfMemoryMessage);
}

/// The hash of ELF symbol tables.
template <class Char>
uint32_t HashText(const Char* text) {
    constexpr uint32_t kTopNibble = 0xF0000000;
    uint32_t hash = 0;
    for (; text != nullptr && *text != 0; ++text) {
        // The cast makes bytes from 0x80 up add 128 to 255 instead of a negative number. "ab"
        // gives 97, then 97 * 16 + 98 = 1650.
        hash = (hash << 4) + static_cast<std::make_unsigned_t<Char>>(*text);
        const uint32_t top = hash & kTopNibble;
        hash = (hash ^ top >> 24) & ~top;
    }
    return KivUsableHash(hash);
}

}  // namespace

void PKivStringPtrType::SetValue(const Value* source, Value* destination, bool copy) {
    SetText<PKivStringPtrType>(*source, *destination, copy);
}

void PKivUnicodePtrType::SetValue(const Value* source, Value* destination, bool copy) {
    SetText<PKivUnicodePtrType>(*source, *destination, copy);
}

uint32_t PKivStringPtrType::HashValue(Value text) {
    return HashText(text);
}

uint32_t PKivUnicodePtrType::HashValue(Value text) {
    return HashText(text);
}

uint32_t PKivNativeStringType::HashValue(const CKivString& text) {
    // Uses the same function as the pointer types, so equal 8-bit texts hash alike in both kinds
    // of key.
    return HashText(text.c_str());
}

int32_t PKivNativeStringType::Compare(const CKivKey* key, const CKivString& keyText,
                                      const CKivString& entryText) {
    // The entry's text comes first, so entry "a" against key "b" gives less.
    return KivRelationOf(key->isCaseSensitive() ? std::strcmp(entryText, keyText)
                                                : KivStricmp(entryText, keyText));
}
