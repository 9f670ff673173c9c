// What the text keys share: the comparison with an entry's text, and the stored form.

#include <algorithm>
#include <string>

#include "keys/EntryText.h"
#include "kiv/keys/CaseFolding.h"
#include "kiv/keys/TypeKey.h"
#include "kiv/storage/Stream.h"

namespace {

/// Compares what is known of a cut text. 0 means that the rest of it decides.
int CompareCut(const char* cut, const char* keyText, KivTextCompare compare) {
    return compare(cut, keyText, kKivCutTextLength);
}

int CompareCut(const char16_t* cut, const char16_t* keyText, KivTextCompare compare) {
    if (compare != __Kivwcsnicmp) return compare(cut, keyText, kKivCutTextLength);

    // Folding changes lengths, so the key cannot be cut at the same unit as the entry.
    char16_t known[kKivCutTextLength + 1] = {};
    char16_t* knownEnd = std::copy_n(cut, kKivCutTextLength, known);
    const char16_t* keyEnd = keyText + std::char_traits<char16_t>::length(keyText);
    if (nZQFLD100::CaselessHasPrefix(keyText, keyEnd, known, knownEnd)) return 0;
    return nZQFLD100::CaselessCompare(known, knownEnd, keyText, keyEnd);
}

/// The relation of a text to `keyText` where the copy in the index entry settles it, as
/// `relateText` would find it: its units differ from the key's within the copy, or it ends within
/// the copy. `kKivNoSide` where the general way has to decide.
template <class Char>
int32_t RelateEntryCopy(const CKivPersistBase* source, int32_t position, KivTag tag,
                        KivTextCompare compare, const Char* keyText) {
    if (position < 0 || keyText == nullptr) return kKivNoSide;
    const void* const copy =
        KivAsNode(source)->getEntryValueAddress(position, tag, PKivTextType<Char>::FArrayType);
    if (copy == nullptr) return kKivNoSide;
    // These comparisons stop at the entry's terminator, so for a text that ends within the copy
    // the limit changes nothing.
    const int difference = compare(copy, keyText, kKivCutTextLength);
    if (difference != 0) return KivRelationOf(difference);
    return KivIsCutText(static_cast<const Char*>(copy)) ? kKivNoSide : kKivEqual;
}

}  // namespace

bool CKivTypeKey::isOwnEntry(const CKivPersistBase* node, int32_t position) const {
    KivObjectID id = 0;
    return fIsIndexKey && KivFetchValue(node, position, kKivIdentityTag, kKivLongType, &id) &&
           id == fIndexedID;
}

template <class Char>
int32_t CKivTypeKey::relateText(const CKivPersistBase* source, int32_t position,
                                KivTextCompare compare, const Char* keyText) const {
    TKivEntryText<Char> entry(source, position, getTag());
    if (entry.get() == nullptr || keyText == nullptr) {
        return KivRelationOfMissingText(entry.get(), keyText);
    }
    if (entry.isCut()) {
        const int difference = CompareCut(entry.get(), keyText, compare);
        if (difference != 0 || isOwnEntry(source, position) || !entry.loadWhole()) {
            return KivRelationOf(difference);
        }
    }
    return KivRelationOf(compare(entry.get(), keyText, kKivWholeText));
}

int32_t CKivTypeKey::stringCompare(const CKivPersistBase* source, int32_t position,
                                   KivTextCompare compare, const void* keyText) const {
    return hasFlag(kKivKeyWideText)
               ? relateText(source, position, compare, static_cast<const char16_t*>(keyText))
               : relateText(source, position, compare, static_cast<const char*>(keyText));
}

int32_t CKivTypeKey::textCompare(const CKivPersistBase* source, int32_t position,
                                 const char* keyText) const {
    const KivTextCompare compare = isCaseSensitive() ? __Kivstrncmp : __Kivstrnicmp;
    if (!hasFlag(kKivKeyWideText)) {
        const int32_t relation = RelateEntryCopy(source, position, getTag(), compare, keyText);
        if (relation != kKivNoSide) return relation;
    }
    return stringCompare(source, position, compare, keyText);
}

int32_t CKivTypeKey::textCompare(const CKivPersistBase* source, int32_t position,
                                 const char16_t* keyText) const {
    if (!isCaseSensitive()) return relateText(source, position, __Kivwcsnicmp, keyText);
    // Caseless folding may look past the copy's units, and so is left to the general way.
    const int32_t relation = RelateEntryCopy(source, position, getTag(), __Kivwcsncmp, keyText);
    return relation != kKivNoSide ? relation : relateText(source, position, __Kivwcsncmp, keyText);
}

bool CKivTypeKey::canPositionTextSearch() const {
    // Text indices are in byte order.
    return isCaseSensitive() && CKivKey::canPositionSearch();
}

void CKivTypeKey::readTextFlags(CKivStream* stream) {
    setCaseSensitive(stream->readBoolean(kKivCaseSensitiveTag));
    setFlag(kKivKeyStringFlag2, stream->readBoolean(kKivStringFlag2Tag));
}

void CKivTypeKey::writeTextFlags(CKivStream* stream) const {
    stream->writeBoolean(isCaseSensitive(), kKivCaseSensitiveTag);
    stream->writeBoolean(hasFlag(kKivKeyStringFlag2), kKivStringFlag2Tag);
}

int32_t CKivTypeKey::getTextRecordLength(uint32_t fieldLength) const {
    constexpr int32_t kFlagsLength = 2;
    return CKivTypeKey::getFileLength(nullptr) + kFlagsLength + static_cast<int32_t>(fieldLength);
}

template <class Char>
void CKivTypeKey::writeTextRecord(CKivStream* stream, KivClassID keyClassID, KivTag itemTag,
                                  const Char* text) const {
    stream->openComparision(keyClassID, this, itemTag);
    writeTextFlags(stream);
    if (!ignoresValue()) {
        Char field[kKivKeyTextFieldLength] = {};
        for (int32_t i = 0; text != nullptr && i < kKivKeyTextFieldLength - 1 && text[i] != 0;
             ++i) {
            field[i] = text[i];
        }
        if constexpr (std::is_same_v<Char, char>) {
            stream->writeString(field, kKivKeyTextFieldLength, kKivKeyValueTag);
        } else {
            stream->writeUnicode(field, kKivKeyTextFieldLength, kKivKeyValueTag);
        }
    }
    stream->closeComparision();
}

template void CKivTypeKey::writeTextRecord(CKivStream*, KivClassID, KivTag, const char*) const;
template void CKivTypeKey::writeTextRecord(CKivStream*, KivClassID, KivTag, const char16_t*) const;
