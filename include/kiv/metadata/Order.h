#pragma once

#include <cassert>
#include <initializer_list>

#include "kiv/metadata/TypeCodes.h"

class CKivFormat;
class CKivStream;

/// A sort order: up to four tags, the most significant first.
class CKivOrder {
public:
    static constexpr int16_t kMaxTags = 4;

    constexpr CKivOrder() = default;

    /// Tags after the fourth are dropped.
    constexpr CKivOrder(std::initializer_list<KivTag> tags) {
        for (const KivTag tag : tags) addTag(tag);
    }

    constexpr int16_t getCount() const { return fCount; }
    constexpr bool isEmpty() const { return fCount == 0; }

    constexpr KivTag getTag(int position) const {
        assert(position >= 0 && position < fCount);
        return fTags[position];
    }

    /// The null tag if the order is empty.
    constexpr KivTag getFirstTag() const { return isEmpty() ? kKivNullTag : fTags[0]; }

    constexpr const KivTag* begin() const { return fTags; }
    constexpr const KivTag* end() const { return fTags + fCount; }

    /// Appends `tag`. False, and no change, if the order is full.
    constexpr bool addTag(KivTag tag) {
        if (fCount == kMaxTags) return false;
        fTags[fCount++] = tag;
        return true;
    }

    /// Does nothing for a position past the last tag.
    void removeTagAt(uint16_t position);
    constexpr void clear() { *this = CKivOrder(); }

    /// The first position of `tag`, or -1.
    constexpr int16_t getTagOffset(KivTag tag) const {
        for (int16_t position = 0; position < fCount; ++position) {
            if (fTags[position] == tag) return position;
        }
        return -1;
    }

    /// Whether this order begins with all of `other`.
    bool isSuperSet(const CKivOrder* other) const { return getMatchCount(other) == other->fCount; }

    /// How many leading tags the two orders share.
    int16_t getMatchCount(const CKivOrder* other) const;

    /// -1, 0 or 1, by the first tag that differs. An empty order sorts first. Otherwise `a` equals
    /// a `b` that begins with it, and follows a `b` that it begins with.
    static int CompareOrders(const CKivOrder& a, const CKivOrder& b);

    constexpr bool operator==(const CKivOrder&) const = default;

    /// The room that any order is given in a record of `format`.
    static int32_t GetFileLength(const CKivFormat* format);

    /// Formats before 0x600 keep only the first tag, and give an empty order back as the order by
    /// object ID. Reading more than four tags fails with "OS Error!".
    void readObject(CKivStream* stream, KivTag tag);
    void writeObject(CKivStream* stream, KivTag tag) const;

private:
    int16_t fCount = 0;
    KivTag fTags[kMaxTags] = {};  ///< Zero from `fCount` on.
};
