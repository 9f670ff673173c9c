#pragma once

#include <cstdint>

#include "kiv/metadata/TypeCodes.h"
#include "kiv/objectmodel/MetaClass.h"
#include "kiv/objectmodel/RefCnt.h"
#include "kiv/objectmodel/Swizzler.h"
#include "kiv/objectmodel/Types.h"

class CKivAndKeyBase;
class CKivDatabase;
class CKivFormat;
class CKivKey;
class CKivOrder;
class CKivPersistBase;
class CKivStream;

// How an entry relates to a key. A match mask is any combination of the first three.
inline constexpr int32_t kKivLess = 1;     ///< The entry sorts before the key.
inline constexpr int32_t kKivEqual = 2;    ///< As the answer of `compare`: the entry matches.
inline constexpr int32_t kKivGreater = 4;  ///< The entry sorts after the key.
inline constexpr int32_t kKivNoSide = 0;   ///< No match, and no telling on which side.
inline constexpr int32_t kKivAnyRelation = kKivLess | kKivEqual | kKivGreater;

/// The position that tells `compare` that its target is an object, not an index node.
inline constexpr int32_t kKivNoEntry = -1;

// The flags of a key.
inline constexpr uint32_t kKivKeyMatchAll = 0x80000000;       ///< Every entry counts as equal.
inline constexpr uint32_t kKivKeyCaseSensitive = 0x40000000;  ///< Set in a new key.
inline constexpr uint32_t kKivKeyStringFlag2 = 0x20000000;    ///< Stored; no comparison reads it.
inline constexpr uint32_t kKivKeyOnHeap = 0x10000000;         ///< Clear in a `TKivLocalKey`.
inline constexpr uint32_t kKivKeyOwnsValue = 0x08000000;      ///< A text key frees its text.
inline constexpr uint32_t kKivKeyReorderTerms = 0x04000000;   ///< Terms may move to fit an index.
inline constexpr uint32_t kKivKeyWideText = 0x04000000;       ///< `stringCompare` fetches UTF-16.
inline constexpr uint32_t kKivKeyWildcard = 0x02000000;
inline constexpr uint32_t kKivKeyLeadingWildcard = 0x01000000;

// The class numbers of keys. Those of value keys come from `KivValueKeyID`.
inline constexpr KivClassID kKivGenericKeyID = static_cast<KivClassID>(0x82000000);
inline constexpr KivClassID kKivAndKeyID = static_cast<KivClassID>(0x8200216E);
inline constexpr KivClassID kKivObjectKeyID = static_cast<KivClassID>(0x82002F62);
inline constexpr KivClassID kKivOrKeyID = static_cast<KivClassID>(0x82002F72);
inline constexpr KivClassID kKivRangeKeyID = static_cast<KivClassID>(0x82003261);
inline constexpr KivClassID kKivReverseKeyID = static_cast<KivClassID>(0x82003276);
inline constexpr KivClassID kKivTypeKeyID = static_cast<KivClassID>(0x82003479);
inline constexpr KivClassID kKivClassKeyID = static_cast<KivClassID>(0x825A236C);

// The items of a stored key.
inline constexpr KivTag kKivMatchAllTag = 0x50C06D61;       ///< "ma"
inline constexpr KivTag kKivCaseSensitiveTag = 0x50C06373;  ///< "cs"
inline constexpr KivTag kKivStringFlag2Tag = 0x50C06363;    ///< "cc"
inline constexpr KivTag kKivReorderTag = 0x50C06F70;        ///< "op"
inline constexpr KivTag kKivKeyValueTag = 0x6F626A32;       ///< "obj2"
inline constexpr KivTag kKivTermListTag = 0x7465726D;       ///< "term"

/// The class number of the key that holds one value of `type`.
constexpr KivClassID KivValueKeyID(KivBaseType type) {
    return kKivGenericKeyID | (type << 16);
}

/// The base type that the class number of a key or of an index node carries.
constexpr KivBaseType KivTypeOfClassID(KivClassID classID) {
    return static_cast<KivBaseType>(static_cast<uint32_t>(classID) >> 16);
}

// The base type of a text tells, bit by bit, how wide it is and where it is held.

constexpr bool KivIsTextType(KivBaseType type) {
    constexpr KivBaseType kKindMask = 0xC0;
    return (type & kKindMask) == (kKivStringType & kKindMask);
}

constexpr bool KivIsWideTextType(KivBaseType type) {
    constexpr KivBaseType kKindAndWidthMask = 0xF0;
    return (type & kKindAndWidthMask) == (kKivUnicodeType & kKindAndWidthMask);
}

constexpr bool KivIsBlobTextType(KivBaseType type) {
    constexpr KivBaseType kKindAndPlaceMask = 0xCC;
    return (type & kKindAndPlaceMask) == (kKivBlobStringType & kKindAndPlaceMask);
}

/// Whether an index whose entries hold values of `indexType` keeps them in the order in which a
/// key that compares values of `keyType` sees them. Numbers need the very type, since converting
/// one may wrap it, saturate it or make NaN a number. Texts of one width compare unit by unit
/// however they are held; `kKivBlobType` stands for the texts of a blob index, whose width its key
/// manager does not know.
constexpr bool KivOrdersAlike(KivBaseType keyType, KivBaseType indexType) {
    if (!KivIsTextType(keyType)) return keyType == indexType && keyType != kKivNullType;
    if (indexType == kKivBlobType) return true;
    return KivIsTextType(indexType) && KivIsWideTextType(keyType) == KivIsWideTextType(indexType);
}

/// The case sensitivity that the class number of a key or of an index carries.
enum KivCaseSensitivity : int32_t {
    kKivDefaultCaseSensitivity = 1,  ///< Whatever the environment says.
    kKivFullCaseSensitivity = 3,
};

/// The class number of a key, as a value.
class CKivKeyID {
public:
    explicit constexpr CKivKeyID(KivClassID classID) : fClassID(classID) {}

    constexpr operator KivClassID() const { return fClassID; }

    /// Stores the sensitivity in the number; the default stands for the environment's.
    void setCaseSensitivity(KivCaseSensitivity sensitivity);

private:
    KivClassID fClassID;
};

/// A search criterion. It tells whether an object or an index entry matches and, if not, on which
/// side of the matching entries it lies.
///
/// Keys are counted: hold one made with `new` in a `TKivSwizzler`, and make one on the stack as a
/// `TKivLocalKey`.
class CKivKeyBase : public CKivRefCnt {
public:
    CKivKeyBase& operator=(const CKivKeyBase&) = delete;
    ~CKivKeyBase() noexcept(false) override;

    /// Makes a blank key of a class. False, with `key` empty, when the number names no key class.
    static bool Make(TKivSwizzler<CKivKey>& key, KivClassID keyClassID);

    /// Makes a key of a class and sets it up. `value`, if given, has the base type that the class
    /// number carries. Answers whether a value was set; `key` is empty when there is no such class.
    static int32_t GetByClassID(TKivSwizzler<CKivKey>& key, KivClassID keyClassID, KivTag tag,
                                const void* value = nullptr, int32_t matchMask = kKivEqual);

    /// Makes the value key that fits a member of a class, and answers as `GetByClassID` does. A
    /// member of a type that no key holds gets the key of the type that its index widens it to.
    static int32_t GetKey(TKivSwizzler<CKivKey>& key, CKivDatabase* database, KivClassID classID,
                          KivTag tag, KivBaseType valueType, const void* value,
                          int32_t matchMask = kKivEqual);

    /// Tests entry `position` of the index node `target`, or for `kKivNoEntry` the object `target`.
    /// Answers `kKivEqual` for a match, else the side on which the entry lies or `kKivNoSide`.
    /// `order` receives what a search steers by: `kKivEqual` wherever matches can lie. A complex
    /// key without terms leaves it alone.
    virtual int32_t compare(const CKivPersistBase* target, int32_t position,
                            int32_t* order) const = 0;

    /// Whether the key's match mask and flags let its order answers ascend along an index on its
    /// member that orders values as the key compares them. Any other key has to be tried on every
    /// entry.
    virtual bool canPositionSearch() const;

    /// Whether the key can steer a search of an index on its member whose entries hold values of
    /// `indexType`, so that the search may bisect. An index of another type is walked with the key
    /// as a filter, and answers then as the objects do.
    bool canPositionSearchIn(KivBaseType indexType) const {
        return KivOrdersAlike(getValueType(), indexType) && canPositionSearch();
    }

    /// The type of the values with which the key compares members; `kKivNullType` for a key that
    /// compares none, and so steers no search.
    virtual KivBaseType getValueType() const { return kKivNullType; }

    /// The value type of the index entries whose order answers rise or fall with the index's order
    /// alone, compared without conversion; `kKivNullType` for a key that has to be put to each
    /// entry. A search may then judge a run of such entries by its first and last.
    virtual KivBaseType getOrderedEntryType() const { return kKivNullType; }

    /// Turns the relation of an entry to the key's value into the answer of `compare`.
    int32_t compareOperation(int32_t relation) const {
        if ((fMatchMask & relation) != 0) return kKivEqual;
        if ((fMatchMask & kKivEqual) != 0) return relation;
        return (fMatchMask & kKivLess) != 0 ? kKivGreater : kKivLess;
    }

    /// A new key in the same state, its terms cloned too. No reference is taken.
    virtual CKivKey* clone() const = 0;

    /// A new, blank key of the same class. No reference is taken.
    virtual CKivKey* getAnother() const;

    /// False when the key has no value, or none in that type.
    virtual bool getValue(KivBaseType type, void* value) const;
    virtual bool setValue(KivBaseType type, const void* value);

    /// The address of the key's value. A value written through it leaves a cached hash stale.
    virtual void* getValuePtr(KivBaseType type) = 0;

    /// 0 for a key that does not hash.
    virtual uint32_t getHashValue();

    /// The member that the key tests. Complex, object and class keys hold a class number here.
    KivTag getTag() const { return fTag; }
    virtual void setTag(KivTag tag);

    /// The relations that count as a match.
    int32_t getMatchMask() const { return fMatchMask; }
    void setMatchMask(int32_t matchMask) { fMatchMask = matchMask; }

    bool hasFlag(uint32_t flag) const { return (fFlags & flag) != 0; }
    void setFlag(uint32_t flag, bool on) { fFlags = on ? fFlags | flag : fFlags & ~flag; }

    bool isMatchAll() const { return hasFlag(kKivKeyMatchAll); }
    void setMatchAll(bool matchAll) { setFlag(kKivKeyMatchAll, matchAll); }

    bool isCaseSensitive() const { return hasFlag(kKivKeyCaseSensitive); }
    void setCaseSensitive(bool sensitive) { setFlag(kKivKeyCaseSensitive, sensitive); }

    /// Whether the key's value makes no difference. Such a key is stored without it.
    bool ignoresValue() const { return isMatchAll() || fMatchMask == kKivAnyRelation; }

    /// Appends the members by which the key orders entries.
    virtual void getOrder(CKivOrder* order) const;
    virtual bool isOrderReversed() const;

    /// The key itself, or the first term of a complex key that has no terms of its own.
    virtual CKivKey* getFirstLeafTerm();

    /// Whether `key` is this key or lies within it, as a term at any depth or as the key that a
    /// reverse key wraps. A key that holds another may not become part of it.
    virtual bool holds(const CKivKeyBase* key) const;

    /// The following term of the complex key that this key is a term of.
    CKivKey* getNextTerm() const { return fNextTerm.get(); }

    /// This key, if it is an AND key whose terms can be fitted to an index; else null.
    virtual CKivAndKeyBase* asAndKey();

    /// Whether `writeObject` writes a record. If not, its holder has to store "no key".
    virtual bool hasStoredForm() const;

    /// The room to reserve for the stored key, which is at least what it writes.
    virtual int32_t getFileLength(const CKivFormat* format) const;

    /// How deep the stored form nests key records, this key's own included. Each record is a list
    /// of the stream, which holds a bounded number of them one inside another.
    virtual int32_t getNestingDepth() const { return 1; }

    /// Reads what follows the head of the key's record. The stream's `readKey` has read the head.
    virtual void readObject(CKivStream* stream, KivTag tag, int32_t matchMask, KivTag listTag);
    virtual void writeObject(CKivStream* stream, KivTag itemTag) const;
    virtual void convert(CKivFormat* from, CKivFormat* to);

protected:
    CKivKeyBase();

    /// The copy is uncounted, on the heap, and no term of any key.
    CKivKeyBase(const CKivKeyBase& other);

    /// Answers for `relation` and gives the same as the order answer.
    int32_t answer(int32_t relation, int32_t* order) const {
        return *order = compareOperation(relation);
    }

    /// The cached hash, computed first if there is none.
    template <class Compute>
    uint32_t cacheHash(Compute compute) {
        if (fHash == 0) fHash = compute();
        return fHash;
    }

    void forgetHash() { fHash = 0; }

private:
    // The chain of terms runs through the terms themselves, and only its holder may relink it.
    friend class CKivComplexKeyBase;

    uint32_t fFlags = kKivKeyCaseSensitive | kKivKeyOnHeap;
    KivTag fTag = kKivNullTag;
    int32_t fMatchMask = kKivEqual;
    uint32_t fHash = 0;
    TKivSwizzler<CKivKey> fNextTerm;
    bool fIsTerm = false;
};

/// The base of every concrete key.
class CKivKey : public CKivKeyBase {
public:
    static inline constinit TKivImmortal<CKivMetaSwizzler> FMeta;

protected:
    CKivKey() = default;
    CKivKey(const CKivKey&) = default;
};

/// A key on the stack: `TKivLocalKey<CKivIDKey> key(id);`. It holds a reference to itself, so the
/// references that a search takes and drops never delete it. None may outlive it.
template <class Key>
class TKivLocalKey final : public Key {
public:
    template <class... Arguments>
    explicit TKivLocalKey(Arguments&&... arguments) : Key(static_cast<Arguments&&>(arguments)...) {
        this->setFlag(kKivKeyOnHeap, false);
        this->addRef();
    }
};

/// Fails with "OS Error!" for a key nested deeper than a stored field can hold, so that the caller
/// learns it when the key is set and not at the commit. Null is no key and passes.
void KivRequireStorableKey(const CKivKeyBase* key);

/// Registers a key class in the global metaclass table and keeps the metaclass in `holder`.
void KivRegisterKeyClass(CKivMetaSwizzler& holder, KivClassID keyClassID, const char* name,
                         KivFactory factory, KivClassID superID = kKivGenericKeyID);
