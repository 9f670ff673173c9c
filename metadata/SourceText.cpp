#include "metadata/SourceText.h"

#include <algorithm>
#include <cstring>

#include "kiv/objectmodel/Failure.h"
#include "metadata/Unaligned.h"

bool KivLooksLikeUnicode(const EKivBlob& blob) {
    const char* bytes = blob.getBlob();
    const int32_t length = blob.getLength();
    return bytes != nullptr && length >= 2 && length % 2 == 0 && bytes[length - 2] == 0 &&
           bytes[length - 1] == 0;
}

bool CKivSourceText::Accepts(KivBaseType type) {
    switch (type) {
        case kKivStringType:
        case kKivStringPtrType:
        case kKivNativeStringType:
        case kKivUnicodeType:
        case kKivUnicodePtrType:
        case kKivBlobStringType:
        case kKivBlobUnicodeType:
        case kKivBlobType:
            return true;
        default:
            return KivIsNumberType(type);
    }
}

bool CKivSourceText::Converts(KivBaseType sourceType, KivBaseType textType) {
    switch (sourceType) {
        case kKivBlobStringType:
            return textType != kKivUnicodeType;
        case kKivBlobUnicodeType:
            return textType == kKivBlobUnicodeType;
        case kKivBlobType:
            return textType != kKivBlobUnicodeType;
        default:
            return Accepts(sourceType);
    }
}

CKivSourceText::CKivSourceText(KivBaseType type, const void* source, size_t limit) {
    if (source == nullptr) return;
    switch (type) {
        case kKivStringType:
        case kKivNativeStringType:
        case kKivUnicodeType:
            view(source, type == kKivUnicodeType, limit);
            break;
        case kKivStringPtrType:
        case kKivUnicodePtrType:
            view(KivTake<const void*>(source), type == kKivUnicodePtrType, limit);
            break;
        case kKivBlobStringType:
        case kKivBlobUnicodeType:
            viewBlob(static_cast<const EKivBlob*>(source), type, limit);
            break;
        case kKivBlobType:
            viewBlob(KivTake<const EKivBlob*>(source), type, limit);
            break;
        default:
            KivPrintNumber(type, source, fPrinted);
            view(fPrinted.data(), false, limit);
    }
}

void CKivSourceText::view(const void* text, bool isWide, size_t limit) {
    if (text == nullptr) return;
    fText = text;
    fIsWide = isWide;
    fLength = isWide ? KivTextLength(static_cast<const char16_t*>(text), limit)
                     : KivTextLength(static_cast<const char*>(text), limit);
}

void CKivSourceText::viewBlob(const EKivBlob* blob, KivBaseType type, size_t limit) {
    if (blob == nullptr || blob->getLength() <= 0) return;
    fBlobFocus.emplace(blob);
    const char* bytes = blob->getBlob();
    const bool isWide =
        type == kKivBlobType ? KivLooksLikeUnicode(*blob) : type == kKivBlobUnicodeType;
    const size_t characters = static_cast<size_t>(blob->getLength()) / (isWide ? 2 : 1);
    view(bytes, isWide, std::min(limit, characters));
}

bool CKivSourceText::equals(const char* word) const {
    if (std::strlen(word) != fLength) return false;
    for (size_t i = 0; i < fLength; ++i) {
        if (at(i) != static_cast<unsigned char>(word[i])) return false;
    }
    return true;
}

template <class Char>
void CKivSourceText::install(EKivBlob& blob) const {
    // Narrowing can turn a unit into a terminator.
    size_t length = 0;
    while (length < fLength && static_cast<Char>(at(length)) != 0) ++length;
    if (length == 0) {
        blob.setBlob(nullptr, 0);
        return;
    }
    KivRequire(fLength < INT32_MAX / sizeof(Char));
    char* bytes = EKivBlob::Allocate(static_cast<int32_t>((fLength + 1) * sizeof(Char)));
    copyTerminatedTo(static_cast<Char*>(static_cast<void*>(bytes)));
    blob.setBlob(bytes, static_cast<int32_t>((length + 1) * sizeof(Char)));
}

void CKivSourceText::copyToBlob(KivBaseType textType, EKivBlob& blob) const {
    if (textType == kKivBlobUnicodeType) {
        install<char16_t>(blob);
    } else {
        install<char>(blob);
    }
}
