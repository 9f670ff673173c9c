// Making nodes, and checking those that come from a file.

#include "indextrees/NodeMaking.h"

#include "kiv/indextrees/InteriorNode.h"
#include "kiv/objectmodel/DatabaseServices.h"
#include "kiv/objectmodel/Format.h"
#include "kiv/storage/ContainerStream.h"

namespace {

/// Each level takes many times more insertions to come about than the one below, so no tree gets
/// near this. The walks recurse, and a damaged file must not exhaust the stack.
constexpr int32_t kMaxDepth = 64;

// Walks up from `parent` to the root and fails if an ancestor already has `mark`, since a child
// that points back to one would make a loop. The depth is counted on the same walk: 63 ancestors
// pass, a 64th fails. A null parent, as for a root, passes at once.
void RequireNewDescendant(const CKivCollection* parent, KivMark mark) {
    int32_t depth = 0;
    for (const CKivCollection* above = parent; above != nullptr; above = above->getParentNode()) {
        KivRequire(above->getMark() != mark && ++depth < kMaxDepth);
    }
}

KivClassID InteriorClassID(KivClassID indexClassID) {
    return KivIsHashIndex(indexClassID) ? kKivHnodeClassID
                                        : CKivTnode::GetTreeClassID(indexClassID);
}

}  // namespace

void KivRequireRecordMark(const CKivContainerStream& stream, KivMark mark) {
    // The header's end is the lowest mark that passes. A mark equal to the file's length fails, as
    // no record can begin there.
    KivRequire(int64_t{mark} >= stream.getInputFormat()->fHeaderLength &&
               mark < stream.getLength());
}

CKivContainerStream* KivRequireStream(const CKivParent* owner) {
    const CKivDatabase* const database = owner != nullptr ? owner->getDatabase() : nullptr;
    // The null test must come first, because the second half looks up the services of that
    // database.
    KivRequire(database != nullptr && KivServicesOf(database)->isOpen());
    return KivServicesOf(database)->getStream();
}

TKivSwizzler<CKivPersist> KivMakeObject(const CKivDatabase* database, KivClassID classID) {
    CKivMetaClass* const metaClass = CKivMetaClassBase::GetMetaClass(database, classID);
    KivRequire(metaClass != nullptr);
    CKivSwizzler made;
    KivCallGetOne(metaClass, made);
    // A class without a record may be a key's, which has a factory too.
    KivRequire(made && (metaClass->getRecord() != nullptr ||
                        dynamic_cast<CKivPersist*>(made.get()) != nullptr));
    return made.as<CKivPersist>();
}

CKivCollection* KivRequireLeaf(const CKivSwizzler& object) {
    auto* const node = dynamic_cast<CKivCollection*>(object.get());
    // The cast answers null both for an empty holder and for an object of another class, so one
    // test turns both down.
    KivRequire(node != nullptr && node->isLeaf());
    return node;
}

// The order matters. The mark is checked before anything is read at it, the leaf test then picks
// the class to make, and the node's contents are checked last. `parentNode` is null when the
// parent is no interior node, and the node is then taken for a root.
void CKivCollection::ReadCollection(TKivSwizzler<CKivCollection>& out, CKivContainerStream* stream,
                                    KivClassID indexClassID, KivMark mark, const CKivParent* parent,
                                    int32_t position) {
    const auto* const parentNode = dynamic_cast<const CKivInteriorNode*>(parent);
    KivRequireRecordMark(*stream, mark);
    RequireNewDescendant(parentNode, mark);

    const bool leaf = IsLeaf(stream, mark);
    const TKivSwizzler<CKivPersist> made = KivMakeObject(
        parent->getDatabase(), leaf ? KivLeafClassID(indexClassID) : InteriorClassID(indexClassID));
    CKivCollection* const node = leaf ? KivRequireLeaf(made) : made.as<CKivCollection>();
    // RequireNewDescendant reads the mark and the parent link when a child of this node is read
    // later, so both must be in place by then.
    node->setMark(mark);
    node->setParent(const_cast<CKivParent*>(parent));
    node->setPosition(position);
    stream->readObject(node, kKivObjectRecordTag);
    if (!leaf) {
        const auto* branch = dynamic_cast<const CKivInteriorNode*>(node);
        KivRequire(branch != nullptr);
        branch->requireDistinctChildren();
    }

    // The root flag comes from the record and must agree with how the node was reached: set
    // without a parent node, clear with one.
    KivRequire(node->isRoot() == (parentNode == nullptr) && !node->hasFlag(kKivGrowingRootFlag));
    // An empty tree is a single leaf that is also the root. A node without entries fails anywhere
    // else, as does an interior root without them.
    const bool mayBeEmpty = leaf && node->isRoot();
    KivRequire(node->getFruitCount() >= 0 && (mayBeEmpty || node->getCount() > 0));
    // Assigned last, so that a failed check leaves the caller's holder as it was.
    out = node;
}

KivKeyManager CKivCollection::GetKeyManager(const CKivDatabase* database, KivClassID indexClassID) {
    CKivMetaClass* const leafClass =
        CKivMetaClassBase::GetMetaClass(database, KivLeafClassID(indexClassID));
    KivRequire(leafClass != nullptr);
    KivKeyManager manager = leafClass->getKeyManager();
    // The leaf class may have no key manager set yet, and it is then worked out from the class.
    if (manager == nullptr) manager = leafClass->calcKeyManager();
    KivRequire(manager != nullptr);
    return manager;
}
