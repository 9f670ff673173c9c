#pragma once

#include <cstdint>

#include "kiv/indextrees/ArrayNode.h"
#include "kiv/indextrees/Entry.h"
#include "kiv/storage/Blob.h"

class CKivBlobIndex;

/// The mode in which `EKivBlobEntry::readEntry` replaces an entry instead of inserting one.
inline constexpr uint8_t kKivReplaceEntryMode = 2;

/// An object's ID and a copy of the bytes of its indexed member.
class EKivBlobEntry : public EKivEntryIndirect {
public:
    static CKivRecordMember* CreateMetadata(int32_t offset, KivTag tag, const char* name,
                                            CKivRecordMember* record);

    EKivBlob& getBlob() { return fValue; }
    const EKivBlob& getBlob() const { return fValue; }

    /// Answers the object ID and the member that the current index is ordered by.
    bool getValue(KivTag tag, KivBaseType type, void* value) const;

    /// Takes the object's ID and a copy of its indexed member.
    void fill(const CKivPersist* object);

    /// Called on entry `index` of `node`. Reads an entry, which either replaces this one or is
    /// inserted here. An insertion anywhere but at the front first deletes the entries from here on
    /// whose IDs are not above the one read.
    void readEntry(CKivRecordMember* entryRecord, CKivBlobIndex* node, CKivDoDBVerb& verb,
                   int32_t index, CKivStream* stream, uint8_t mode);

private:
    EKivBlob fValue;
};

/// A leaf of an index whose values are blobs. The entries' blobs follow the node into and out of
/// the file and memory.
///
/// The engine registers no such class. An application derives one through `TKivPersistClass`, with
/// a key manager that makes its objects' keys and leaves `kKivKeyManagerCanServe` to the one here.
/// The class ID carries the type of the values: `kKivBlobStringType` for 8-bit text, and
/// `kKivBlobUnicodeType` for UTF-16, which is then stored alike on every host.
class CKivBlobIndex : public TKivArrayNode<EKivBlobEntry> {
public:
    CKivBlobIndex();
    ~CKivBlobIndex() noexcept(false) override;

    /// Answers only `kKivKeyManagerCanServe`.
    static void KeyManager(void* out, uint32_t request, const void* argument, const void*,
                           const void*);

    bool getEntryValue(int32_t index, KivTag tag, KivBaseType type, void* value) const override;
    void getObject(TKivSwizzler<CKivPersistBase>& out, int32_t index) const override;

    /// An object without a blob under the indexed tag is entered with an empty one.
    void insertObject(CKivDoDBVerb& verb, int32_t index, CKivPersist* object) override;

    /// Without `copy` the entry takes over `bytes`, which come from `malloc`. The last argument,
    /// whether they are text, makes no difference.
    virtual void insertBlob(CKivDoDBVerb& verb, int32_t index, KivObjectID id, int32_t length,
                            const char* bytes, bool copy, bool text);

    /// Copies the bytes of `entry`.
    void cloneEntry(int32_t index, const EKivEntry* entry, const CKivPersist* object) override;

    /// Takes the bytes and the extent away from `entry`.
    void updateEntry(int32_t index, const EKivEntry* entry) override;
    void deleteEntry(CKivDoDBVerb& verb, int32_t index) override;

    void readObject(CKivStream* stream, KivTag tag) override;
    void add(CKivDatabase* database) override;
    void remove(CKivDatabase* database) override;
    bool revert(CKivDatabase* database) override;
    bool commit(CKivContainerStream* stream, bool force, bool relocate, bool deep) override;

    /// Drops the entries' bytes in turn. The node itself goes only in a pass that dropped bytes
    /// from every entry, and not while recycling is polite.
    bool purge(CKivSwizzler& holder, int32_t* budget) const override;

    /// Makes `blob` fit to be the value of one of this node's entries.
    void adoptBlob(EKivBlob& blob);
};
