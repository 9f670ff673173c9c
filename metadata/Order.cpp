/*
 * Keeps a sort order as a short array of tags, compares such orders and moves them to and from a
 * stream. A legacy format holds a single tag, any other a counted list, and the length, read and
 * write methods each branch on that.
 */
#include "kiv/metadata/Order.h"

#include <algorithm>

#include "kiv/metadata/LegacyMap.h"
#include "kiv/objectmodel/Failure.h"
#include "kiv/storage/Stream.h"
#include "metadata/Legacy.h"

namespace {

/// The room reserved for the count of tags, of which two bytes are written.
constexpr int32_t kCountRoom = 4;

}  // namespace

// Closes the gap and clears the freed slot: removing position 1 from {3, 5, 9} leaves {3, 9} with
// a zero behind. A position past the end does nothing.
void CKivOrder::removeTagAt(uint16_t position) {
    if (position >= fCount) return;
    std::copy(fTags + position + 1, fTags + fCount, fTags + position);
    fTags[--fCount] = 0;
}

int16_t CKivOrder::getMatchCount(const CKivOrder* other) const {
    const auto difference = std::mismatch(begin(), end(), other->begin(), other->end());
    return static_cast<int16_t>(difference.first - begin());
}

// An order that is a prefix of `b` compares equal to it: {3, 5} against {3, 5, 9} gives 0, while
// the reverse gives 1. An empty `a` equals only an empty `b`.
int CKivOrder::CompareOrders(const CKivOrder& a, const CKivOrder& b) {
    if (a.isEmpty()) return b.isEmpty() ? 0 : -1;
    const int16_t shared = a.getMatchCount(&b);
    if (shared == a.fCount) return 0;
    return shared < b.fCount && a.fTags[shared] < b.fTags[shared] ? -1 : 1;
}

int32_t CKivOrder::GetFileLength(const CKivFormat* format) {
    if (format->isLegacy()) return format->fTagSize;
    return format->fTagSize * format->fTagsPerOrder + kCountRoom;
}

void CKivOrder::readObject(CKivStream* stream, KivTag tag) {
    clear();
    if (KivIsLegacy(stream->getInputFormat())) {
        const KivTag stored = stream->readTag(tag);
        addTag(stored == kKivNullTag ? kKivIdentityTag : CKivTagMap::Old2New(stored));
        return;
    }
    stream->openList(pKivTagType);
    const int32_t count = stream->countItems();
    // The count comes from the stream and drives the loop, so it is checked first.
    KivRequire(count >= 0 && count <= kMaxTags);
    while (fCount < count) addTag(stream->readTag(kKivNullTag));
    stream->closeList();
}

void CKivOrder::writeObject(CKivStream* stream, KivTag tag) const {
    if (KivIsLegacy(stream->getOutputFormat())) {
        // Only the first tag fits; any further ones are lost in a legacy format.
        stream->writeTag(getFirstTag(), tag);
        return;
    }
    stream->openList(pKivTagType);
    for (const KivTag sortTag : *this) {
        stream->writeTag(sortTag, kKivNullTag);
        stream->incrementListCount();
    }
    stream->closeList();
}
