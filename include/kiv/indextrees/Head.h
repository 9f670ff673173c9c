#pragma once

#include <cstdint>

#include "kiv/indextrees/Collection.h"

class CKivFormat;
class CKivRecordMember;

/// The tag of a head's loaded root.
inline constexpr KivTag kKivRootTag = 0x50C07274;

/// The child offset to give when the head's place in its owner is not known.
inline constexpr int32_t kKivNoChildOffset = -1;

/// The anchor of a tree inside another record: the mark of the root and, while it is in memory, the
/// root itself. A tree gains, changes and loses its root only through its head.
///
/// The operations take the tree's index class ID, the owner whose record holds the head, and the
/// offset under which the owner knows the head. A stored tree cannot be loaded without its owner.
class EKivHead {
public:
    EKivHead() = default;
    EKivHead(const EKivHead&) = delete;
    EKivHead& operator=(const EKivHead&) = delete;
    ~EKivHead() noexcept(false);

    /// Puts "Mark" and "Root" in front of the members of `record`.
    static CKivRecordMember* CreateMetadata(int32_t offset, KivTag tag, const char* name,
                                            CKivRecordMember* record);

    /// Where the mark lies, for layouts that store it apart from the head.
    static int32_t MarkOffset() { return KivOffsetOf(&EKivHead::fMark); }

    /// 0 when there is no stored tree.
    KivMark getMark() const { return fMark; }
    void setMark(KivMark mark) { fMark = mark; }

    /// The root if it is in memory.
    CKivCollection* getLoadedRoot() const { return fRoot.get(); }

    /// Answers the root, loading it if need be. An empty tree answers none or, with `create`, gets
    /// an empty leaf. The gate records a root that was in memory or is read.
    void getRoot(TKivSwizzler<CKivCollection>& out, KivClassID indexClassID, CKivParent* owner,
                 bool create, int32_t childOffset, CKivPersistGate* gate = nullptr) const;

    /// Installs `root`, or none, and reports the owner changed. The old tree is freed, with the
    /// objects it owns, unless it has become part of the new one.
    void setRoot(CKivCollection* root, KivClassID indexClassID, CKivParent* owner,
                 int32_t childOffset);

    /// Detaches the loaded tree and lets go of it; its cursors end. The mark stays, so the next
    /// `getRoot` reads the tree again.
    void forgetRoot();

    /// Commits the tree. Answers true when a record moved.
    bool commit(CKivContainerStream* stream, KivClassID indexClassID, CKivParent* owner,
                int32_t childOffset, bool writeAll, bool compact, bool deep);

    /// Converts the tree to another format. Answers true when the root moved.
    bool convert(CKivFormat* from, CKivFormat* to, KivClassID indexClassID, CKivParent* owner,
                 int32_t childOffset);

    /// Gives a tree that was never stored its file space.
    void add(CKivDatabase* database);

    /// Frees the tree's file space. The nodes stay in memory and can be added again.
    void remove(CKivDatabase* database, KivClassID indexClassID, CKivParent* owner,
                int32_t childOffset);

    /// Lets recycling drop the tree. Answers true when none of it is in memory any more.
    bool purge(int32_t* budget) const;

    /// Takes over the mark and the loaded root of `other`, which keeps only its mark.
    void fill(EKivHead* other);

    /// As `fill`, and makes `owner` the root's parent.
    void update(CKivParent* owner, const EKivHead* other);

    /// Inserts `object` at `index` of `node`, a leaf of this tree.
    void insertEntry(CKivParent* owner, CKivPersist* object, CKivCollection* node, int32_t index);

    /// Transfer the mark, on container streams only.
    void readObject(CKivStream* stream);
    void writeObject(CKivStream* stream) const;

private:
    void createRoot(KivClassID indexClassID, CKivParent* owner);
    void discardStoredTree(KivClassID indexClassID, CKivParent* owner, int32_t childOffset);
    bool followRoot(CKivParent* owner);
    void take(const EKivHead& other);

    KivMark fMark = 0;
    mutable TKivSwizzler<CKivCollection> fRoot;
};

/// A head that also knows its tree's index class ID.
class EKivHeadHeavy : public EKivHead {
public:
    /// Puts "Mark", "Root" and "Class ID" in front of the members of `record`.
    static CKivRecordMember* CreateMetadata(int32_t offset, KivTag tag, const char* name,
                                            CKivRecordMember* record);

    KivClassID getClassID() const { return fClassID; }
    void setClassID(KivClassID indexClassID) { fClassID = indexClassID; }

    bool commit(CKivContainerStream* stream, CKivParent* owner, int32_t childOffset, bool writeAll,
                bool compact, bool deep);
    bool convert(CKivFormat* from, CKivFormat* to, CKivParent* owner, int32_t childOffset);
    void fill(EKivHeadHeavy* other);
    void update(CKivParent* owner, const EKivHeadHeavy* other);
    void insertEntry(CKivParent* owner, CKivPersist* object, CKivCollection* node, int32_t index);

    /// Reads the mark, and the class ID unless `knownClassID` gives it.
    void readObject(CKivStream* stream, KivClassID knownClassID);
    void writeObject(CKivStream* stream, bool withClassID) const;
    int32_t getFileLength(const CKivFormat* format) const;

private:
    KivClassID fClassID = 0;
};

/// The visitor that frees a discarded tree, bottom up. `database` is the tree's `CKivDatabase`;
/// what belongs to another one is left alone. Always answers 0.
uint32_t RemoveNode(CKivSwizzler& out, CKivPersist* node, void* database, int32_t, int32_t);

/// `RemoveNode`, from start-up on.
extern KivObjectVisitor RemoveNodePtr;
