#pragma once

#include <cstddef>
#include <optional>

#include "kiv/metadata/TypeCodes.h"
#include "kiv/storage/Blob.h"
#include "metadata/Number.h"

/// The number of characters in front of the terminator, counting no further than `limit`.
template <class Char>
size_t KivTextLength(const Char* text, size_t limit) {
    size_t length = 0;
    while (length < limit && text[length] != 0) ++length;
    return length;
}

/// Whether the bytes of a blob that may hold anything are taken for UTF-16 text.
bool KivLooksLikeUnicode(const EKivBlob& blob);

/// The source of a conversion, seen as text of either width. A number is printed; a blob is kept
/// in memory for as long as this lives.
class CKivSourceText {
public:
    /// Whether `CKivType::Convert` makes the text type `textType` from `sourceType`.
    static bool Converts(KivBaseType sourceType, KivBaseType textType);

    /// Whether values of `type` can be seen as text at all.
    static bool Accepts(KivBaseType type);

    /// No more than `limit` characters are looked at, so that many need no terminator.
    CKivSourceText(KivBaseType type, const void* source, size_t limit = SIZE_MAX);

    size_t length() const { return fLength; }
    bool equals(const char* word) const;

    /// Writes `length()` characters and no terminator. Units are narrowed to their low byte.
    template <class Char>
    void copyTo(Char* out) const {
        for (size_t i = 0; i < fLength; ++i) out[i] = static_cast<Char>(at(i));
    }

    template <class Char>
    void copyTerminatedTo(Char* out) const {
        copyTo(out);
        out[fLength] = 0;
    }

    /// Gives `blob` the text and its terminator, or no bytes if the text is empty. `textType` is
    /// one of the two blob-text types.
    void copyToBlob(KivBaseType textType, EKivBlob& blob) const;

private:
    char16_t at(size_t index) const {
        if (fIsWide) return static_cast<const char16_t*>(fText)[index];
        return static_cast<const unsigned char*>(fText)[index];
    }

    void view(const void* text, bool isWide, size_t limit);
    void viewBlob(const EKivBlob* blob, KivBaseType type, size_t limit);

    template <class Char>
    void install(EKivBlob& blob) const;

    const void* fText = nullptr;
    size_t fLength = 0;
    bool fIsWide = false;
    KivNumberText fPrinted;
    std::optional<CKivBlobBusyFocus> fBlobFocus;
};
