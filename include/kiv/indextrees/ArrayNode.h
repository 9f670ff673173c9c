#pragma once

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

#include "kiv/indextrees/Node.h"
#include "kiv/metadata/ListMember.h"
#include "kiv/metadata/RecordMember.h"
#include "kiv/objectmodel/Prefetch.h"

/// Adds an array of entries to the node class `Base`, and the "Entry" list to its record. `Entry`
/// derives from `EKivEntry` and has a static `CreateMetadata(offset, tag, name, record)`.
template <class Entry, class Base = CKivNode, int32_t Capacity = kKivIndexNodeMaxEntries>
class TKivArrayNode : public Base {
public:
    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID) {
        auto list = std::make_unique<TKivListMember<Entry>>(
            KivOffsetOf(&TKivArrayNode::fEntries), static_cast<int32_t>(sizeof(Entry)), Capacity,
            kKivEntryListTag, "Entry", Entry::CreateMetadata(0, 0, "", nullptr));
        CKivListMember& entries = *list;
        record = Base::CreateMetadata(CKivRecordMember::Join(record, std::move(list)), classID);
        entries.setCountMember(record->getEmbeddedMemberByTag(kKivEntryCountTag));
        return record;
    }

    int32_t getMaxCount() const override { return Capacity; }
    Entry* getEntry(int32_t index) final { return &entryAt(index); }

    void prefetchEntries() const final {
        KivPrefetchRange(fEntries, fEntries + std::min(this->getCount(), Capacity));
    }

    Entry& entryAt(int32_t index) {
        assert(index >= 0 && index < Capacity);
        return fEntries[index];
    }

    const Entry& entryAt(int32_t index) const {
        assert(index >= 0 && index < Capacity);
        return fEntries[index];
    }

protected:
    /// `shiftEntries` for a class whose `updateEntry` copies an entry as it is.
    bool shiftPlainEntries(int32_t from, int32_t to, int32_t count) {
        if constexpr (!std::is_trivially_copyable_v<Entry>) {
            return false;
        } else {
            assert(from >= 0 && to >= 0 && count >= 0);
            assert(std::max(from, to) + count <= Capacity);
            std::memmove(fEntries + to, fEntries + from, count * sizeof(Entry));
            return true;
        }
    }

private:
    Entry fEntries[Capacity]{};
};
