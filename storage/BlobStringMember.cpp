/*
 * Lets the metadata compare, reset, read and write text fields of either unit width. A member that
 * is not in memory has no field to work on, so it compares as unequal, ignores resets and uses a
 * temporary text for streams.
 */
#include "kiv/storage/BlobStringMember.h"

#include <algorithm>

#include "kiv/objectmodel/Persist.h"

template <class Text, KivDataType DataType>
bool TKivBlobTextMember<Text, DataType>::isEqual(const void* image, const void* otherImage) const {
    return isInMemory() && fieldOf<Text>(image) == fieldOf<Text>(otherImage);
}

template <class Text, KivDataType DataType>
void TKivBlobTextMember<Text, DataType>::resetValue(void* image, CKivParent* parent) {
    if (!isInMemory()) return;
    Text& field = fieldOf<Text>(image);
    if (parent != nullptr && parent->isPersistObject()) {
        // Only a persistent parent can own the blob.
        field.setOwner(static_cast<CKivPersist*>(parent));
    }

    // The default's last unit is taken for its terminator, whatever it holds.
    constexpr int32_t kUnitSize = sizeof(typename Text::Unit);
    // A default of 6 bytes in units of 2 gives (3 - 1) * 2 = 4 bytes of text, and the copy gets 2
    // zero bytes after them. A default of one unit or less resets the field to empty.
    const int32_t textSize = (fDefault.getLength() / kUnitSize - 1) * kUnitSize;
    if (textSize <= 0) return field.setBlob(nullptr, 0);
    char* copy = EKivBlob::Allocate(textSize + kUnitSize);
    std::fill_n(std::copy_n(fDefault.getBlob(), textSize, copy), kUnitSize, 0);
    field.setBlob(copy, textSize + kUnitSize);
}

template <class Text, KivDataType DataType>
void TKivBlobTextMember<Text, DataType>::readObject(void* image, CKivStream* stream,
                                                    CKivPersist* /*owner*/) {
    // The stored value still has to be consumed, or the next member would start reading at the
    // wrong place.
    Text dropped;
    (isInMemory() ? fieldOf<Text>(image) : dropped).readObject(stream, fTag);
}

template <class Text, KivDataType DataType>
void TKivBlobTextMember<Text, DataType>::writeObject(const void* image, CKivStream* stream) {
    Text empty;
    (isInMemory() ? fieldOf<Text>(image) : empty).writeObject(stream, fTag);
}

// The bodies are in a source file, so each text type needs its instantiation here.
template class TKivBlobTextMember<EKivString, kKivBlobStringDataType>;
template class TKivBlobTextMember<EKivUnicode, kKivBlobUnicodeDataType>;
