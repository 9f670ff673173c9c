/*
 * Ties an owner to the root of an index tree. The head holds the mark of the stored root and a
 * pointer to the loaded one; getRoot turns the first into the second on demand, or makes an empty
 * leaf. After the root is written or converted, its mark is copied back and the owner becomes
 * dirty, so the root has to be committed before the owner's record is written. Replacing a stored
 * root walks the old tree and removes its nodes and objects. The heavy head also keeps the class
 * ID of its index, which callers of the plain head must supply.
 */
#include "kiv/indextrees/Head.h"

#include <memory>

#include "indextrees/NodeMaking.h"
#include "kiv/metadata/ClassIDMember.h"
#include "kiv/metadata/LegacyMap.h"
#include "kiv/metadata/MarkMember.h"
#include "kiv/metadata/RecordMember.h"
#include "kiv/metadata/SwizzlerMember.h"
#include "kiv/objectmodel/Focus.h"
#include "kiv/objectmodel/Format.h"
#include "kiv/objectmodel/PersistGate.h"
#include "kiv/storage/ContainerStream.h"
#include "module/StaticInit.h"

namespace {

CKivDatabase* DatabaseOf(const CKivParent* owner) {
    return owner != nullptr ? owner->getDatabase() : nullptr;
}

// The verb carries the head, the owner and the index class along with the insertion, so the node
// itself needs to know none of them.
void InsertThrough(EKivHead* head, KivClassID indexClassID, CKivParent* owner, CKivPersist* object,
                   CKivCollection* node, int32_t index) {
    CKivDoDBVerb verb(DatabaseOf(owner), head, owner, kKivPersistID, CKivOrder(), indexClassID);
    node->insertObject(verb, index, object);
}

}  // namespace

// Null until EntryFileStaticInit has run at start-up. That must happen before a stored tree is
// discarded, as discardStoredTree passes this pointer to the walk.
constinit KivObjectVisitor RemoveNodePtr = nullptr;

void EntryFileStaticInit(int startUp, int priority) {
    if (KivIsStartUp(startUp, priority)) RemoveNodePtr = RemoveNode;
}

// Visitor for the walk over a discarded tree; `database` is the one being cleared. It answers 0 in
// every case, because another value would end the walk and leave the rest stored.
uint32_t RemoveNode(CKivSwizzler&, CKivPersist* node, void* database, int32_t, int32_t) {
    // A linked object, and the trees of its sets, lie in another file.
    if (node->getDatabase() != database) return 0;

    // The node must outlive the steps below, in which its parent lets go of it.
    const CKivPin pin(node);
    if (KivIsNodeClass(node->getClassID())) {
        auto* const collection = static_cast<CKivCollection*>(node);
        // Cursors are released while the node still has its entries, before the count drops to 0.
        collection->cutCursorsLoose();
        if (const CKivCollection* const parent = collection->getParentNode()) {
            parent->forgetChildren(collection->getPosition());
        }
        // What lay below it has been removed already.
        collection->setCount(0);
    }
    node->remove(static_cast<CKivDatabase*>(database));
    return 0;
}

// May throw, as its noexcept(false) says, so the detaching runs through KivCleanUp. A head without
// a loaded root has nothing to do.
EKivHead::~EKivHead() noexcept(false) {
    if (fRoot) KivCleanUp([this] { forgetRoot(); });
}

CKivRecordMember* EKivHead::CreateMetadata(int32_t offset, KivTag tag, const char* name,
                                           CKivRecordMember* record) {
    return CKivRecordMember::Join(
               record,
               std::make_unique<CKivMarkMember>(KivOffsetOf(&EKivHead::fMark), kKivMarkTag, "Mark"),
               std::make_unique<CKivSwizzlerMember>(KivOffsetOf(&EKivHead::fRoot), kKivRootTag,
                                                    "Root"))
        ->embedAs(offset, tag, name);
}

// A loaded root is returned at once, a stored one is read, and with neither `create` decides
// between a new leaf and a null result. Callers that pass false must expect null.
void EKivHead::getRoot(TKivSwizzler<CKivCollection>& out, KivClassID indexClassID,
                       CKivParent* owner, bool create, int32_t childOffset,
                       CKivPersistGate* gate) const {
    // Making a node may recycle, and an owner without a loaded tree can go.
    const CKivHold hold(fRoot ? nullptr : owner);
    if (!fRoot && fMark != 0) {
        CKivCollection::ReadCollection(fRoot, KivRequireStream(owner), indexClassID, fMark, owner,
                                       indexClassID);
    } else if (!fRoot && create) {
        // The method is const because loading on demand changes nothing for the caller, but making
        // a root does change the head and may make the owner dirty.
        const_cast<EKivHead*>(this)->createRoot(indexClassID, owner);
    }
    out = fRoot;
    if (gate != nullptr) gate->test(owner, childOffset, fRoot);
}

// A new tree is a single leaf. A leaf class that cannot be found fails in the same way as one that
// yields no node.
void EKivHead::createRoot(KivClassID indexClassID, CKivParent* owner) {
    CKivSwizzler made;
    if (CKivMetaClass* const leafClass =
            CKivMetaClassBase::GetMetaClass(DatabaseOf(owner), KivLeafClassID(indexClassID))) {
        KivCallGetOne(leafClass, made);
    }
    if (!made) KivFail(kKivOutOfMemoryMessage);
    // getRoot comes here only with a zero mark, so setRoot discards no stored tree and the offset
    // 0 goes unused.
    setRoot(KivRequireLeaf(made), indexClassID, owner, 0);
}

void EKivHead::setRoot(CKivCollection* root, KivClassID indexClassID, CKivParent* owner,
                       int32_t childOffset) {
    // Setting the same root again does nothing. The exception is null over null with a nonzero
    // mark: that tree is stored but not loaded, and it still has to be discarded.
    if (root == fRoot && (root != nullptr || fMark == 0)) return;
    // Discarding the old tree and detaching its root can release references, so both objects are
    // held to the end.
    const CKivHold holdRoot(root);
    const CKivHold holdOwner(owner);
    // Needs the old mark and pointer to reach the old tree, so it runs before either is replaced.
    if (fMark != 0) discardStoredTree(indexClassID, owner, childOffset);
    // An old root that has lost its flag lives on as a child of the new one.
    if (root == nullptr || (fRoot && fRoot->isRoot())) forgetRoot();

    if (root != nullptr) {
        // Position and parent are set before the root is added to the database, so it is stored as
        // part of this index and owner.
        root->setPosition(indexClassID);
        root->setParent(owner);
        if (!root->isPermanent() && owner != nullptr && owner->isPermanent()) {
            // If adding throws, the root must not keep pointing to an owner that never took it.
            const TKivScopeFailure disown([root] { root->setParent(nullptr); });
            if (CKivDatabase* const database = owner->getDatabase()) root->add(database);
        }
    }
    fRoot = root;
    // A root that is not stored yet has mark 0; followRoot takes the real one after a commit.
    fMark = root != nullptr ? root->getMark() : 0;
    if (owner != nullptr) owner->setDirty(kKivChanged, nullptr);
}

void EKivHead::discardStoredTree(KivClassID indexClassID, CKivParent* owner, int32_t childOffset) {
    TKivSwizzler<CKivCollection> root;
    getRoot(root, indexClassID, owner, false, childOffset);
    // A root that has lost its flag has become a child in the new tree. Its nodes are still in use
    // and must stay stored.
    if (!root->isRoot()) return;
    CKivDatabase* const database = root->getDatabase();
    KivRequire(database != nullptr);

    // Clears the mark even if the walk throws, as it may then lead to a partly removed tree. It is
    // set up after the early return, which leaves the mark alone.
    const TKivScopeExit unstore([this] { fMark = 0; });
    CKivSwizzler unused;
    root->doUntil(unused, RemoveNodePtr, database, true, kKivNoCallerValue);
}

void EKivHead::forgetRoot() {
    // The pointer is moved out first, so the head is already empty while the root detaches, and
    // the local keeps the root alive until that is done.
    if (const TKivSwizzler<CKivCollection> root = std::move(fRoot)) root->detach();
}

/// Takes the root's mark if that has changed, and answers whether it had.
bool EKivHead::followRoot(CKivParent* owner) {
    if (!fRoot || fRoot->getMark() == fMark) return false;
    fMark = fRoot->getMark();
    if (owner != nullptr) owner->setDirty(kKivChanged, nullptr);
    return true;
}

bool EKivHead::commit(CKivContainerStream* stream, KivClassID indexClassID, CKivParent* owner,
                      int32_t childOffset, bool writeAll, bool compact, bool deep) {
    TKivSwizzler<CKivCollection> root = fRoot;
    // Only `writeAll` loads a stored root. Without it, a tree that is not in memory is left
    // untouched.
    if (writeAll) getRoot(root, indexClassID, owner, false, childOffset);
    if (!root) return false;
    const bool moved = root->commit(stream, writeAll, compact, deep);
    // followRoot stands first on purpose: in the other order a true `moved` would skip it, and the
    // head would keep the old mark.
    return followRoot(owner) || moved;
}

bool EKivHead::convert(CKivFormat* from, CKivFormat* to, KivClassID indexClassID, CKivParent* owner,
                       int32_t childOffset) {
    TKivSwizzler<CKivCollection> root;
    getRoot(root, indexClassID, owner, false, childOffset);
    if (!root || root->convert(from, to) == 0) return false;
    followRoot(owner);
    return true;
}

// Takes the mark even when the root was permanent already. The owner is not made dirty here,
// unlike in followRoot.
void EKivHead::add(CKivDatabase* database) {
    const TKivSwizzler<CKivCollection> root = fRoot;
    if (!root) return;
    if (!root->isPermanent()) root->add(database);
    fMark = root->getMark();
}

void EKivHead::remove(CKivDatabase* database, KivClassID indexClassID, CKivParent* owner,
                      int32_t childOffset) {
    TKivSwizzler<CKivCollection> root;
    // A stored root has to be loaded first, since the node removes itself.
    getRoot(root, indexClassID, owner, false, childOffset);
    if (!root) return;
    const CKivPin pin(root);
    // The mark goes to 0 even if the removal throws. The pointer to the root stays.
    const TKivScopeExit unstore([this] { fMark = 0; });
    root->remove(database);
}

bool EKivHead::purge(int32_t* budget) const {
    // A root with mark 0 is never purged, because the copy in memory could not be read again.
    return !fRoot || (fMark != 0 && fRoot->isPermanent() && fRoot->purge(fRoot, budget));
}

// Moves the loaded root out of `other`, even though that is const, but leaves its mark. The test
// for the same head matters, since forgetRoot would otherwise detach the very root to be taken.
void EKivHead::take(const EKivHead& other) {
    if (&other == this) return;
    forgetRoot();
    fMark = other.fMark;
    fRoot = std::move(other.fRoot);
}

void EKivHead::fill(EKivHead* other) {
    take(*other);
}

void EKivHead::update(CKivParent* owner, const EKivHead* other) {
    take(*other);
    // The root still points to its former owner. fill leaves that as it is, so its caller has to
    // see to the parent.
    if (fRoot) fRoot->setParent(owner);
}

void EKivHead::insertEntry(CKivParent* owner, CKivPersist* object, CKivCollection* node,
                           int32_t index) {
    TKivSwizzler<CKivCollection> root;
    // The plain head stores no index class, but setRoot has put it into the root as its position,
    // so it is read from there.
    node->getRoot(root);
    InsertThrough(this, root->getPosition(), owner, object, node, index);
}

// Marks exist only in container streams. With another stream nothing is read and the mark keeps
// its value, and writeObject has to follow the same rule.
void EKivHead::readObject(CKivStream* stream) {
    if (stream->isContainerStream()) {
        static_cast<CKivContainerStream*>(stream)->readMark(fMark, kKivNullTag);
    }
}

void EKivHead::writeObject(CKivStream* stream) const {
    if (stream->isContainerStream()) {
        static_cast<CKivContainerStream*>(stream)->writeMark(fMark, kKivNullTag);
    }
}

CKivRecordMember* EKivHeadHeavy::CreateMetadata(int32_t offset, KivTag tag, const char* name,
                                                CKivRecordMember* record) {
    record = CKivRecordMember::Join(
        record, std::make_unique<CKivClassIDMember>(KivOffsetOf(&EKivHeadHeavy::fClassID),
                                                    pKivClassIDType, "Class ID"));
    return EKivHead::CreateMetadata(offset, tag, name, record);
}

bool EKivHeadHeavy::commit(CKivContainerStream* stream, CKivParent* owner, int32_t childOffset,
                           bool writeAll, bool compact, bool deep) {
    return EKivHead::commit(stream, fClassID, owner, childOffset, writeAll, compact, deep);
}

bool EKivHeadHeavy::convert(CKivFormat* from, CKivFormat* to, CKivParent* owner,
                            int32_t childOffset) {
    return EKivHead::convert(from, to, fClassID, owner, childOffset);
}

void EKivHeadHeavy::fill(EKivHeadHeavy* other) {
    EKivHead::fill(other);
    fClassID = other->fClassID;
}

void EKivHeadHeavy::update(CKivParent* owner, const EKivHeadHeavy* other) {
    EKivHead::update(owner, other);
    fClassID = other->fClassID;
}

void EKivHeadHeavy::insertEntry(CKivParent* owner, CKivPersist* object, CKivCollection* node,
                                int32_t index) {
    InsertThrough(this, fClassID, owner, object, node, index);
}

// A nonzero known class means that the stream holds no class ID, so `knownClassID` must be nonzero
// exactly when writeObject ran without `withClassID`. Otherwise the reading gets out of step.
void EKivHeadHeavy::readObject(CKivStream* stream, KivClassID knownClassID) {
    EKivHead::readObject(stream);
    fClassID = knownClassID;
    if (knownClassID != 0) return;
    fClassID = stream->readID(kKivNullTag);
    // Only an ID read from a legacy stream is mapped; a known one is used as given.
    if (stream->getInputFormat()->isLegacy()) fClassID = CKivClassIDMap::Old2New(fClassID);
}

void EKivHeadHeavy::writeObject(CKivStream* stream, bool withClassID) const {
    EKivHead::writeObject(stream);
    if (withClassID) stream->writeID(fClassID, kKivNullTag);
}

// Counts the class ID too, so it fits a head written with one: a mark of 8 bytes and an ID of 4
// would make 12.
int32_t EKivHeadHeavy::getFileLength(const CKivFormat* format) const {
    return format->fMarkSize + format->fIDSize;
}
