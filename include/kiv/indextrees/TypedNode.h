/*
 * Instantiates the leaves of secondary indices, one class per value type, and ties each to the key
 * manager that makes keys for it. An inserted object is reduced to an entry holding its ID and a
 * copy of its indexed member, and the object itself is fetched through that entry when asked for.
 * `CKivMetaClassBase::FSysOrder` must be the index's order while entries are filled or read, since
 * they learn from it which member they hold. Packing, unpacking and the shared scratch leaf go
 * together: all three do nothing for entries that are not trivially copyable.
 */
#pragma once

#include <algorithm>
#include <cstring>
#include <span>
#include <type_traits>

#include "kiv/indextrees/KeyManager.h"
#include "kiv/indextrees/LeafNode.h"
#include "kiv/indextrees/TypedEntry.h"
#include "kiv/objectmodel/PersistClass.h"
#include "kiv/objectmodel/Recyclable.h"

/// The leaf of a secondary index on a member of type `T`, ordered by value and then by object ID.
/// Keys compare against the entries' own copies, so a search loads no object unless it meets a tie
/// on a cut text.
template <class Kind, class T, class IndexClass>
class TKivNode
    : public TKivPersistClass<TKivNode<Kind, T, IndexClass>, TKivLeafNode<TKivEntryOf<Kind, T>>,
                              IndexClass::FIndexClassID> {
public:
    using Entry = TKivEntryOf<Kind, T>;

    // `FScratch` is a plain pointer that keeps nothing alive, so the leaf it names clears it on
    // the way out. Otherwise the next `getScratchLeaf` would hand out a destroyed leaf.
    ~TKivNode() noexcept(false) override {
        if (FScratch == this) FScratch = nullptr;
    }

    // The hold lasts until the entry's call returns, because that entry lies inside this leaf and
    // is given the leaf and its index to work with.
    void getObject(TKivSwizzler<CKivPersistBase>& out, int32_t index) const override {
        const CKivHold hold(this);
        this->entryAt(index).getObject(out, this, index, nullptr);
    }

    // The entry is built on the stack, with the value taken from `object` under the current order.
    // `insertEntry` gets null for the object, since the entry already has all that this leaf keeps
    // of it.
    void insertObject(CKivDoDBVerb& verb, int32_t index, CKivPersist* object) override {
        Entry entry;
        entry.fill(object);
        this->insertEntry(verb, index, &entry, nullptr);
    }

    // `entry` must have this leaf's own entry layout: `update` casts it without a check.
    void updateEntry(int32_t index, const EKivEntry* entry) override {
        this->entryAt(index).update(this, entry);
    }

    bool shiftEntries(int32_t from, int32_t to, int32_t count) override {
        return this->shiftPlainEntries(from, to, count);
    }

    /// A text cut to the width of an entry may need its object to decide.
    bool isEntrySelfContained(int32_t index) const override {
        if constexpr (!std::is_trivially_copyable_v<Entry>) {
            return false;
        } else if constexpr (requires(const Entry& entry) { entry.isCut(); }) {
            // A text of 31 units leaves room for a zero and is complete. One of exactly 32 units
            // has no terminator and counts as cut, even if the object's text ends there too.
            return !this->entryAt(index).isCut();
        } else {
            return true;
        }
    }

    /// The entry's bytes up to its trailing zeros, so that a short text packs into its length.
    int32_t packEntry(int32_t index, std::span<std::byte> out) const override {
        if constexpr (!std::is_trivially_copyable_v<Entry>) {
            return 0;
        } else {
            // An answer of 0 means that nothing was packed. A cut text is refused here, because
            // its bytes alone may not settle a comparison.
            if (!isEntrySelfContained(index)) return 0;
            const auto bytes = std::as_bytes(std::span(&this->entryAt(index), 1));
            const auto isSet = [](std::byte b) { return b != std::byte{0}; };
            // Searching backwards finds the last byte that is set, and `base()` is the position
            // just after it. If that byte is at offset 9, `end` is at offset 10 and ten bytes are
            // packed.
            const auto end = std::find_if(bytes.rbegin(), bytes.rend(), isSet).base();
            const auto length = static_cast<size_t>(end - bytes.begin());
            // An entry that does not fit is refused before anything is written to `out`; one that
            // fits exactly is packed.
            if (length > out.size()) return 0;
            std::copy(bytes.begin(), end, out.begin());
            return static_cast<int32_t>(length);
        }
    }

    void unpackEntry(int32_t index, std::span<const std::byte> packed) override {
        if constexpr (std::is_trivially_copyable_v<Entry>) {
            Entry& entry = this->entryAt(index);
            // `packEntry` leaves out trailing zeros, so they have to be restored here. Without the
            // reset, a short text unpacked over a longer one would keep the tail of the old text.
            entry = Entry{};
            std::memcpy(&entry, packed.data(), std::min(packed.size(), sizeof(Entry)));
        }
    }

    // Gives one leaf per instantiation, shared by all callers that hold it at the same time, so
    // unpacking into it replaces what an earlier caller put there. The answer is null for entries
    // that cannot be packed.
    TKivSwizzler<CKivCollection> getScratchLeaf() const override {
        TKivSwizzler<CKivCollection> scratch;
        if constexpr (std::is_trivially_copyable_v<Entry>) {
            if (FScratch != nullptr) {
                scratch = FScratch;
            } else {
                this->getAnother(scratch, nullptr);
                // The count of 1 makes entry 0 available to unpack into. `FScratch` is set last,
                // so a failure before that leaves it null and the next call starts afresh.
                scratch->setCount(1);
                FScratch = scratch.get();
            }
        }
        return scratch;
    }

    /// Polite recycling leaves the leaf in memory.
    bool purge(CKivSwizzler& holder, int32_t* budget) const override {
        // At the polite level this answers false, meaning that the leaf stays, without touching
        // the budget.
        return CKivRecyclable::GetDesperation() > kKivPolite &&
               CKivPersistBase::purge(holder, budget);
    }

private:
    /// The leaf of `getScratchLeaf`, while the copies that need it hold it.
    static inline constinit CKivCollection* FScratch = nullptr;
};

/// Describes the leaf class for values of type `T`.
template <class T>
struct TKivNodeIndexClass {
    using Type = T;

    // The value type's number goes into bits 16 to 23 of the ID: a type numbered 3 would give
    // 0x81030080. `KivIsTypedLeafClass` recognises the result by those bits being non-zero.
    static constexpr KivClassID FIndexClassID = KivTypedLeafClassID(T::FBaseType);
};

// This struct and those after it add just a class name to what the base derives from the value
// type. Each is also a template argument of `TKivNode`, so each leaf class has its own `FScratch`.
struct PKivBooleanIndirectNodeIndexClass : TKivNodeIndexClass<PKivBooleanType> {
    static constexpr char FIndexClassName[] = "CKivBooleanIndirectNodeIndex";
};
struct PKivShortIndirectNodeIndexClass : TKivNodeIndexClass<PKivShortType> {
    static constexpr char FIndexClassName[] = "CKivShortIndirectNodeIndex";
};
struct PKivULongIndirectNodeIndexClass : TKivNodeIndexClass<PKivULongType> {
    static constexpr char FIndexClassName[] = "CKivULongIndirectNodeIndex";
};
struct PKivLongIndirectNodeIndexClass : TKivNodeIndexClass<PKivLongType> {
    static constexpr char FIndexClassName[] = "CKivLongIndirectNodeIndex";
};
struct PKivLongLongIndirectNodeIndexClass : TKivNodeIndexClass<PKivLongLongType> {
    static constexpr char FIndexClassName[] = "CKivLongLongIndirectNodeIndex";
};
struct PKivFloatIndirectNodeIndexClass : TKivNodeIndexClass<PKivFloatType> {
    static constexpr char FIndexClassName[] = "CKivFloatIndirectNodeIndex";
};
struct PKivDoubleIndirectNodeIndexClass : TKivNodeIndexClass<PKivDoubleType> {
    static constexpr char FIndexClassName[] = "CKivDoubleIndirectNodeIndex";
};
struct PKivLongDoubleIndirectNodeIndexClass : TKivNodeIndexClass<PKivLongDoubleType> {
    static constexpr char FIndexClassName[] = "CKivLongDoubleIndirectNodeIndex";
};
struct PKivGuidIndirectNodeIndexClass : TKivNodeIndexClass<PKivGuidType> {
    static constexpr char FIndexClassName[] = "CKivGuidIndirectNodeIndex";
};
struct PKivNatStringIndirectNodeIndexClass : TKivNodeIndexClass<PKivNativeStringType> {
    static constexpr char FIndexClassName[] = "CKivNativeStringIndirectNodeIndexClass";
};
// Entries hold the first 32 units in place, whereas the keys that search them use the pointer type
// named in the traits below.
struct PKivStringIndirectNodeIndexClass : TKivNodeIndexClass<PKivStringType> {
    static constexpr char FIndexClassName[] = "CKivStringIndirectNodeIndex";
};
struct PKivUnicodeIndirectNodeIndexClass : TKivNodeIndexClass<PKivUnicodeType> {
    static constexpr char FIndexClassName[] = "CKivUnicodeIndirectNodeIndex";
};

/// Ties a leaf class to the keys that search it, which hold a `KeyType`.
template <class IndexClass, class KeyType = typename IndexClass::Type>
struct TKivIndexClassTraits {
    using Class = IndexClass;
    using Node = TKivNode<PKivIndirectEntry, typename IndexClass::Type, IndexClass>;
    using Entry = TKivEntryOf<PKivIndirectEntry, typename IndexClass::Type>;

    // `KeyType` decides what the keys hold, while whether the index can serve a key is judged by
    // the entries' own type, `IndexClass::Type`. The two differ for the 8-bit and UTF-16 texts.
    static void KeyManager(void* out, uint32_t request, const void* argument, const void* extra,
                           const void* extra2) {
        TKivKeyManager<PKivIndirectEntry, KeyType, TKivIndexClassTraits>::KeyManager(
            out, request, argument, extra, extra2);
    }
};

using PKivBooleanIndirectIndexClassTraits = TKivIndexClassTraits<PKivBooleanIndirectNodeIndexClass>;
using PKivShortIndirectIndexClassTraits = TKivIndexClassTraits<PKivShortIndirectNodeIndexClass>;
using PKivULongIndirectIndexClassTraits = TKivIndexClassTraits<PKivULongIndirectNodeIndexClass>;
using PKivLongIndirectIndexClassTraits = TKivIndexClassTraits<PKivLongIndirectNodeIndexClass>;
using PKivLongLongIndirectIndexClassTraits =
    TKivIndexClassTraits<PKivLongLongIndirectNodeIndexClass>;
using PKivFloatIndirectIndexClassTraits = TKivIndexClassTraits<PKivFloatIndirectNodeIndexClass>;
using PKivDoubleIndirectIndexClassTraits = TKivIndexClassTraits<PKivDoubleIndirectNodeIndexClass>;
using PKivLongDoubleIndirectIndexClassTraits =
    TKivIndexClassTraits<PKivLongDoubleIndirectNodeIndexClass>;
using PKivGuidIndirectIndexClassTraits = TKivIndexClassTraits<PKivGuidIndirectNodeIndexClass>;
using PKivNativeStringIndirectIndexClassTraits =
    TKivIndexClassTraits<PKivNatStringIndirectNodeIndexClass>;
using PKivStringIndirectIndexClassTraits =
    TKivIndexClassTraits<PKivStringIndirectNodeIndexClass, PKivStringPtrType>;
using PKivUnicodeIndirectIndexClassTraits =
    TKivIndexClassTraits<PKivUnicodeIndirectNodeIndexClass, PKivUnicodePtrType>;
