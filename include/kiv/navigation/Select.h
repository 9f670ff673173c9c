#pragma once

#include <cstdint>

#include "kiv/metadata/Order.h"
#include "kiv/navigation/IndexOwnerList.h"
#include "kiv/objectmodel/Swizzler.h"
#include "kiv/objectmodel/Types.h"

class CKivFormat;
class CKivKey;
class CKivPersistBase;
class CKivStream;

/// Names the objects to find, count or iterate: those of one class, with or without its
/// subclasses, that match a key, in an order. The key is shared with whoever gave it.
class CKivSelect {
public:
    /// Selects every persistent object.
    CKivSelect();

    /// A null `key` matches every object; a null `order` asks for none.
    explicit CKivSelect(KivClassID classID, bool includeSubclasses = true, CKivKey* key = nullptr,
                        const CKivOrder* order = nullptr);

    /// Orders by the one field `sortTag`.
    CKivSelect(KivClassID classID, bool includeSubclasses, CKivKey* key, KivTag sortTag);

    /// With `cloneKey` the copy gets a key of its own.
    CKivSelect(const CKivSelect& other, bool cloneKey = false);
    CKivSelect& operator=(const CKivSelect& other) = default;

    KivClassID getClassID() const { return fClassID; }
    void setClassID(KivClassID classID) { fClassID = classID; }

    bool includesSubclasses() const { return fIncludeSubclasses; }
    void setIncludeSubclasses(bool include) { fIncludeSubclasses = include; }

    /// The class from which a find or a cursor walks the classes. Class 0 with its subclasses is
    /// every object, and so the persistent root class with its subclasses: a walk from every class
    /// record would meet a class again below each of its superclasses. Counting reads class 0 so.
    KivClassID getWalkedClassID() const {
        return fClassID == 0 && fIncludeSubclasses ? kKivPersistID : fClassID;
    }

    const CKivOrder& getOrder() const { return fOrder; }
    void setOrder(const CKivOrder& order) { fOrder = order; }

    /// Whether an order is asked for. One that begins with the null tag counts as none.
    bool isOrdered() const;

    CKivKey* getKey() const;
    void setKey(CKivKey* key);

    /// The room that the stored form takes, which depends on the key.
    int32_t getFileLength(const CKivFormat* format) const;

    /// A key that has no stored form, such as a class key, reads back as no key.
    void writeObject(CKivStream* stream, KivTag tag) const;
    void readObject(CKivStream* stream, KivTag tag);

    /// Where the flag and the key lie, for records that describe them as fields of their own.
    static int32_t IncludeSubclassesOffset() {
        return KivOffsetOf(&CKivSelect::fIncludeSubclasses);
    }
    static int32_t KeyOffset() { return KivOffsetOf(&CKivSelect::fKey); }

private:
    bool fIncludeSubclasses;
    KivClassID fClassID;
    CKivOrder fOrder;
    TKivSwizzler<CKivKey> fKey;
};

/// The work record of one search through the class catalogue. A copy shares the keys and the
/// object found, and has an owner list of its own.
struct CKivSelectVerb {
    CKivSelectVerb(KivClassID classID, bool includeSubclasses, CKivKey* key, int32_t callerValue)
        : fCallerValue(callerValue), fSelect(classID, includeSubclasses, key) {}

    /// A null `select` stands for every persistent object.
    CKivSelectVerb(const CKivSelect* select, int32_t callerValue)
        : fCallerValue(callerValue), fSelect(select != nullptr ? *select : CKivSelect()) {}

    /// Handed unchanged to the search's callback.
    int32_t fCallerValue;
    CKivSelect fSelect;
    /// The owners of the shared indices already searched.
    CKivIndexOwnerList fOwnerList;
    /// The selection's key as narrowed for a shared index.
    TKivSwizzler<CKivKey> fKeyInForce;
    TKivSwizzler<CKivPersistBase> fFoundObject;
};
