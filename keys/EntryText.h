#pragma once

#include <optional>
#include <string>
#include <type_traits>

#include "keys/KeyInternals.h"
#include "kiv/indextrees/KeyManager.h"
#include "kiv/indextrees/TypedEntry.h"
#include "kiv/metadata/TypeTraits.h"
#include "kiv/storage/Blob.h"

/// The traits of a pointer to text of `Char`.
template <class Char>
using PKivTextType =
    std::conditional_t<std::is_same_v<Char, char>, PKivStringPtrType, PKivUnicodePtrType>;

/// How many characters of a text an index entry holds.
inline constexpr unsigned kKivCutTextLength = kKivEntryTextLength;

/// The text that a key is compared with: a member of an object or of an index entry.
/// It is borrowed, so nothing that may recycle can be done while it is in use.
template <class Char>
class TKivEntryText {
public:
    TKivEntryText(const CKivPersistBase* source, int32_t position, KivTag tag)
        : fSource(source), fPosition(position), fTag(tag) {
        const KivBaseType nodeType =
            position >= 0 ? KivTypeOfClassID(source->getClassID()) : kKivNullType;
        // An entry gives its own text for the indexed member, and asks the object for others.
        const bool isIndexedTag = tag == KivGetIndexedTag();
        if (KivIsBlobTextType(nodeType) && isIndexedTag) {
            fetchBlob();
        } else if (!KivFetchValue(source, position, tag, kPointerType, &fText)) {
            fText = nullptr;
        }
        fIsCut = fText != nullptr && nodeType == PKivTextType<Char>::FArrayType &&
                 fillsAnEntry(isIndexedTag);
    }

    /// Null when there is no text.
    const Char* get() const { return fText; }

    /// Whether only the first `kKivCutTextLength` characters are known, without a terminator.
    bool isCut() const { return fIsCut; }

    /// Replaces a cut text by that of the entry's object. False when that cannot be had.
    bool loadWhole() {
        KivAsNode(fSource)->getObject(fObject, fPosition);
        const Char* whole = nullptr;
        if (!fObject || !fObject->getValue(fTag, kPointerType, &whole) || whole == nullptr) {
            return false;
        }
        fText = whole;
        fIsCut = false;
        return true;
    }

private:
    static constexpr KivBaseType kPointerType = PKivTextType<Char>::FBaseType;

    /// A text that came from the object may be a short one, so it is looked at from the start.
    bool fillsAnEntry(bool isEntryText) const {
        if (isEntryText) {
            return std::char_traits<Char>::find(fText, kKivCutTextLength, Char{0}) == nullptr;
        }
        unsigned length = 0;
        while (length < kKivCutTextLength && fText[length] != 0) ++length;
        return length == kKivCutTextLength;
    }

    void fetchBlob() {
        EKivBlob* blob = nullptr;
        if (!KivFetchValue(fSource, fPosition, fTag, kKivBlobType, &blob) || blob == nullptr)
            return;
        fBlobInUse.emplace(blob);
        fText = static_cast<const Char*>(static_cast<const void*>(blob->getBlob()));
    }

    const CKivPersistBase* fSource;
    int32_t fPosition;
    KivTag fTag;
    const Char* fText = nullptr;
    bool fIsCut = false;
    TKivSwizzler<CKivPersistBase> fObject;
    std::optional<CKivBlobBusyFocus> fBlobInUse;
};

/// The relation of two texts of which one at least is missing. That one counts as empty, and the
/// empty text sorts first.
template <class Char>
int32_t KivRelationOfMissingText(const Char* entryText, const Char* keyText) {
    if (keyText != nullptr && *keyText != 0) return kKivLess;
    return entryText != nullptr && *entryText != 0 ? kKivGreater : kKivEqual;
}
