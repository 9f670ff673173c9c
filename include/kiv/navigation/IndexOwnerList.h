#pragma once

#include <cstdint>
#include <vector>

#include "kiv/objectmodel/Types.h"

/// The classes whose shared index one walk or find has already covered, so that the index is
/// covered once however many subclasses inherit it. Each owner counts the classes that were
/// served by it, which lets a cursor that turns round find the class at which it walked the index.
class CKivIndexOwnerList {
public:
    int32_t getCount() const { return static_cast<int32_t>(fEntries.size()); }

    /// Positions count from 0.
    KivClassID getOwnerAt(int32_t position) const { return fEntries[position].fOwner; }
    int32_t getUseCountAt(int32_t position) const { return fEntries[position].fUseCount; }

    bool isOnTheList(KivClassID owner) const;

    /// Counts one use more (`add`) or one fewer for a listed owner, which leaves the list with its
    /// last use. Answers whether the owner is unlisted afterwards, that is, whether its index is
    /// still to be covered.
    bool updateTheList(KivClassID owner, bool add);

    /// Lists `owner` with one use.
    void append(KivClassID owner) { fEntries.push_back({owner, 1}); }

    void clear() { fEntries.clear(); }

private:
    struct Entry {
        KivClassID fOwner;
        int32_t fUseCount;
    };

    std::vector<Entry> fEntries;
};
