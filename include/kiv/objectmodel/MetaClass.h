#pragma once

#include <cstdint>

#include "kiv/metadata/Order.h"
#include "kiv/objectmodel/Index.h"
#include "kiv/objectmodel/Persist.h"

class CKivDatabaseBase;
class CKivMetaClassTable;

/// Makes a new, empty object of one class.
using KivFactory = void (*)(CKivSwizzler& out);

/// Answers an index node class's requests about keys; the selector tells what the rest means.
using KivKeyManager = void (*)(void* out, uint32_t selector, const void* subject, const void* first,
                               const void* second);

// The top byte of a class ID tells the kind of class. Those below 0x80 are the application's.
inline constexpr uint8_t kKivIndexClassKind = 0x81;
inline constexpr uint8_t kKivKeyClassKind = 0x82;
inline constexpr uint8_t kKivIteratorClassKind = 0x83;
inline constexpr uint8_t kKivAttributeClassKind = 0x84;
inline constexpr uint8_t kKivDynamicClassKind = 0xC5;

constexpr uint8_t KivClassKind(KivClassID classID) {
    return static_cast<uint8_t>(static_cast<uint32_t>(classID) >> 24);
}

/// Whether a class is one of the application's own or a dynamic one.
constexpr bool KivIsDomainClass(KivClassID classID) {
    return classID >= 0 || KivClassKind(classID) == kKivDynamicClassKind;
}

/// The most indices that one class can have, the object-ID index included.
inline constexpr int16_t kKivMaxIndices = 8;

// The attributes that `CKivMetaClassBase::getValue` answers.
inline constexpr KivTag kKivMetaCreatableTag = 0x50C0636F;
inline constexpr KivTag kKivMetaTemporaryTag = 0x50C07465;
inline constexpr KivTag kKivMetaSuperCountTag = 0x56C0736E;
inline constexpr KivTag kKivMetaIndexCountTag = 0x56C0696E;
inline constexpr KivTag kKivMetaClassIDTag = 0x5AC26D74;
inline constexpr KivTag kKivMetaNameTag = 0x95C06D6E;
/// The first order tag of the first index; the next three tags stand for the next three indices.
inline constexpr KivTag kKivMetaFirstIndexTag = 0x58C16931;
/// The superclass's ID.
inline constexpr KivTag kKivMetaFirstSuperTag = 0x5AC27331;

/// What the engine knows of one class: its ID (`getID`), name, superclass, factory, members and
/// indices. The statics work on the global table, which every database copies when it is made.
class CKivMetaClassBase : public CKivRefCntID {
public:
    CKivMetaClassBase& operator=(const CKivMetaClassBase&) = delete;
    ~CKivMetaClassBase() noexcept(false) override;

    const char* getName() const { return fName; }
    KivFactory getFactory() const { return fFactory; }
    KivKeyManager getKeyManager() const { return fKeyManager; }
    void setKeyManager(KivKeyManager keyManager) { fKeyManager = keyManager; }

    /// The class's own key manager, or else that of its nearest superclass with one, which it
    /// then keeps. Null when there is none.
    KivKeyManager calcKeyManager();

    /// The objects of a temporary class are removed when a database is opened.
    bool isTemporary() const { return fTemporary; }
    void setTemporary(bool temporary) { fTemporary = temporary; }

    /// An attribute by its `kKivMeta...Tag`, converted to `type`.
    bool getValue(KivTag tag, KivBaseType type, void* out) const;

    // --- Members. The static forms fail with "OS Error!" for an unknown class.

    /// The class's member record; null for a class without fields.
    CKivRecordMember* getRecord() const { return *fMembers; }

    /// Stores `record` where the class keeps it, unless the class has no fields.
    void setRecord(CKivRecordMember* record);

    CKivMember* getMember(KivTag tag) const;
    CKivMember* getMember(const char* name) const;
    bool getMemberDefaultValue(KivTag tag, KivBaseType type, void* out) const;
    KivDataType getMemberDataType(KivTag tag) const;
    KivBaseType getMemberType(KivTag tag) const;

    /// Null when the class has fields but none with that tag.
    const char* getMemberName(KivTag tag) const;

    /// The tag of the member at `position`, which is used up; the null tag past the last member.
    KivTag getMemberTag(uint32_t& position) const;

    static CKivMember* GetMember(KivClassID classID, KivTag tag);
    static CKivMember* GetMember(KivClassID classID, const char* name);
    static bool GetMemberDefaultValue(KivClassID classID, KivTag tag, KivBaseType type, void* out);
    static KivDataType GetMemberDataType(KivClassID classID, KivTag tag);
    static KivBaseType GetMemberType(KivClassID classID, KivTag tag);
    static const char* GetMemberName(KivClassID classID, KivTag tag);

    /// The base type that a tag carries, or else that of the class's member; 0 when unknown.
    static KivBaseType GetTagType(const CKivDatabase* database, KivClassID classID, KivTag tag);

    /// A new key on a field, of the field's type and without a value. Empty when there is no such
    /// field or no key class for its type.
    void getKey(TKivSwizzler<CKivKey>& key, KivTag tag) const;

    // --- The hierarchy, as the global table knows it. A class has at most one superclass.

    bool isA(KivClassID classID) const;
    int16_t getSuperCount() const { return fSuperID != 0 ? 1 : 0; }

    /// 0 when there is no such superclass.
    KivClassID getSuperID(int16_t position = 0) const { return position == 0 ? fSuperID : 0; }

    /// Null when there is no such superclass. For one that was never registered, a placeholder
    /// named "Unknown" is registered now.
    CKivMetaClass* getSuper(int16_t position = 0) const;

    /// Does nothing when the class has a superclass already.
    void addSuperclass(KivClassID classID);

    // --- The indices of this class alone

    int16_t getIndexCount() const { return fIndexCount; }
    void setIndexCount(int16_t count) { fIndexCount = count; }

    /// The first descriptor; the others follow through `fNext`.
    CKivIndex* getIndexList() const { return fIndices; }

    /// Takes ownership of `index`, and deletes it at once if an index that serves its order exists.
    /// A primary index replaces the one there is; any other gets the object ID as its last tag.
    /// A ninth index fails with "OS Error!" and stays the caller's.
    void addIndex(CKivIndex* index);

    /// Whether `addIndex` would find room for `index`, or with it no more than `room` indices.
    bool hasRoomFor(const CKivIndex* index, int16_t room = kKivMaxIndices) const;

    /// Removes the first index that matches. The object-ID index takes a primary one's place.
    void removeIndex(const CKivIndex* pattern);

    /// Removes the first index of that node class that begins with `tag`, or with any for the null
    /// tag.
    void removeIndexByID(KivTag tag, KivClassID indexClassID);

    /// The first index whose order begins with the pattern's, that begins with a tag, or that has
    /// an order as declared or as completed; null when there is none. An ID of 0 matches any.
    CKivIndex* getIndex(const CKivIndex* pattern) const;
    CKivIndex* getIndex(KivTag tag, KivClassID indexClassID) const;
    CKivIndex* getIndex(const CKivOrder* order, KivClassID indexClassID) const;

    /// The position of an index in the list, or -1.
    int16_t getIndexNum(KivClassID indexClassID, const CKivOrder* order) const;
    int16_t getIndexOffset(const CKivIndex* index) const;

    /// Whether both classes have equal descriptors in the same order.
    bool hasSameIndices(const CKivMetaClassBase& other) const;

    /// Replaces the indices by copies of another class's.
    void update(const CKivMetaClass* source);

    // --- Indices in the global table, to be declared before any database is made. With `inherit`
    // the subclasses registered so far are included. An index class ID of 0 stands for the usual
    // node class of the field's type, and a defining class of 0 for the class itself. An unknown
    // class and a ninth index fail with "OS Error!".

    static void AddIndex(KivClassID classID, KivTag tag, KivClassID definingClassID = 0,
                         bool inherit = true, KivClassID indexClassID = 0);

    /// Takes ownership of `index`, unless its order is empty or the call fails.
    static void AddIndex(KivClassID classID, CKivIndex* index, bool inherit = true);

    static void RemoveIndexByID(KivClassID classID, KivTag tag, bool inherit = true,
                                KivClassID indexClassID = 0);

    /// The node class of an index on fields of a base type; 0 for the type 0.
    static KivClassID GetIndexIDByType(KivBaseType type);

    // --- The global table

    static void Register(CKivMetaClass* metaClass);
    static void Unregister(CKivMetaClass* metaClass);

    /// Gives up the global table.
    static void UnregisterAll();

    /// Null before the first registration.
    static CKivMetaClassTable* GetGlobalMetaClassTable() { return FGlobalMetaClassTable; }

    /// Puts the table in class-ID order. Call it once all classes are registered.
    static void SortMetaClasses();

    /// These answer null for an unknown class, after notifying the environment. A database, if
    /// one is given, is asked in place of the global table.
    static CKivMetaClass* FindByID(KivClassID classID);
    static CKivMetaClass* FindByID(const CKivDatabase* database, KivClassID classID);
    static CKivMetaClass* FindByName(const char* name);
    static CKivMetaClass* GetMeta(KivClassID classID, bool /*required*/ = false) {
        return FindByID(classID);
    }

    /// Fails with "OS Error!" for an unknown class.
    static CKivMetaClass* GetMetaClass(KivClassID classID);

    /// Null for a class that `database` does not know. Without a database, as the form above.
    static CKivMetaClass* GetMetaClass(const CKivDatabase* database, KivClassID classID);

    /// A new object of a class that `database` or else the global table knows. Empty for an
    /// unknown class and for one without a factory.
    static void GetObject(CKivSwizzler& out, KivClassID classID,
                          const CKivDatabase* database = nullptr);

    // --- Cursors over the metaclasses of `database`, or for null of the global table. They yield
    // `CKivMetaClass` objects. Every bit of `typeMask` must be set in a class ID's base-type byte.

    static void GetIterator(TKivSwizzler<CKivIterator>& out, const CKivKey* key,
                            const CKivDatabase* database = nullptr);
    static void GetAttributeIterator(TKivSwizzler<CKivIterator>& out, uint32_t typeMask = 0,
                                     const CKivDatabase* database = nullptr);
    static void GetIndexIterator(TKivSwizzler<CKivIterator>& out, uint32_t typeMask = 0,
                                 const CKivDatabase* database = nullptr);
    static void GetKeyIterator(TKivSwizzler<CKivIterator>& out, uint32_t typeMask = 0,
                               const CKivDatabase* database = nullptr);
    static void GetIteratorIterator(TKivSwizzler<CKivIterator>& out,
                                    const CKivDatabase* database = nullptr);
    static void GetDynaIterator(TKivSwizzler<CKivIterator>& out,
                                const CKivDatabase* database = nullptr);

    /// A class, with or without the application and dynamic classes derived from it; for class 0
    /// all application and dynamic classes. The second flag has no effect.
    static void GetDomainIterator(TKivSwizzler<CKivIterator>& out, KivClassID classID,
                                  bool includeSubclasses = true, bool reserved = false,
                                  const CKivDatabase* database = nullptr);
    static void GetDomainIterator(TKivSwizzler<CKivIterator>& out, const CKivDatabase* database,
                                  KivClassID classID, bool includeSubclasses, bool reserved);

    static inline constinit CKivMetaClassTable* FGlobalMetaClassTable = nullptr;

    /// Always null: the member record of the classes without fields.
    static inline constinit CKivRecordMember* FNoMembers = nullptr;

    /// The object class and the order of the index being worked on. Set them with a `TKivFocus`.
    static inline constinit KivClassID FObjClassID = 0;
    static CKivOrder FSysOrder;

protected:
    CKivMetaClassBase(KivClassID classID, KivClassID superID, const char* name,
                      CKivRecordMember*& members, KivFactory factory, KivKeyManager keyManager,
                      bool copyName);
    CKivMetaClassBase(const CKivMetaClassBase& other);

private:
    CKivMetaClassBase(KivClassID classID, KivClassID superID, const char* name,
                      CKivRecordMember** members, KivFactory factory, KivKeyManager keyManager);

    static void CreateMetaClassTable();

    void ownName();
    void addDefaultIndex();
    void copyIndices(const CKivMetaClassBase& source);
    void deleteIndex(CKivIndex* index);
    void deleteIndices();

    KivFactory fFactory;
    KivKeyManager fKeyManager;
    CKivRecordMember** fMembers;
    const char* fName;
    CKivIndex* fIndices = nullptr;
    KivClassID fSuperID;
    int16_t fIndexCount = 0;
    bool fOwnsName = false;
    bool fTemporary = false;
};

class CKivMetaClass : public CKivMetaClassBase {
public:
    /// Made with `new`, a metaclass registers itself in the table of `database`, or for null in the
    /// global one, and that table keeps it alive. `members` must outlive it, and so must `name`
    /// unless `copyName` is set. A class whose objects can be added to a database starts with the
    /// object-ID index.
    CKivMetaClass(KivClassID classID, KivClassID superID, const char* name,
                  CKivRecordMember*& members, KivFactory factory = nullptr,
                  KivKeyManager keyManager = nullptr, const CKivDatabaseBase* database = nullptr,
                  bool copyName = false);

    /// A copy has its own indices and is not registered.
    CKivMetaClass(const CKivMetaClass& other) = default;
    virtual CKivMetaClass* clone() const { return new CKivMetaClass(*this); }
};

/// Makes an object of a class and lets its members construct their parts. `out` is left empty for a
/// null metaclass, for a class without factory, and when the factory makes nothing.
void KivCallGetOne(CKivMetaClassBase* metaClass, CKivSwizzler& out);

/// Holds a class's metaclass, and takes it out of the global table when it ends.
class CKivMetaSwizzler {
public:
    constexpr CKivMetaSwizzler() = default;
    CKivMetaSwizzler(const CKivMetaSwizzler&) = delete;
    CKivMetaSwizzler& operator=(const CKivMetaSwizzler&) = delete;
    ~CKivMetaSwizzler() noexcept(false) { unregister(); }

    void setObject(CKivMetaClass* metaClass) { fMetaClass = metaClass; }
    void setObject2(CKivMetaClass* metaClass) { setObject(metaClass); }

    /// Takes the metaclass out of the global table and releases it.
    void unregister();

    CKivMetaClass* get() const { return fMetaClass; }
    CKivMetaClass* operator->() const { return fMetaClass; }

private:
    TKivSwizzler<CKivMetaClass> fMetaClass;
};
