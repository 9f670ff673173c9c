#include "kiv/database/Transaction.h"

#include <utility>
#include <vector>

#include "database/DatabaseParts.h"
#include "kiv/database/Database.h"
#include "kiv/database/Laundry.h"
#include "kiv/objectmodel/PersistGate.h"
#include "kiv/objectmodel/Prefetch.h"
#include "kiv/storage/ContainerStream.h"

namespace {

void Discard(CKivPersist* object) {
    object->clearDirtyState();
    object->getLaundry()->strikeOff(object);
}

/// How much of a record a commit asks for ahead of writing it.
constexpr int32_t kRecordPrefetchLength = 16 * kKivCacheLineSize;

/// The objects lie all over memory, and writing one reads all of it. So while the object at
/// `index` is handled, the one two places on is fetched, and for the next one, whose header has
/// come in meanwhile, its entries if it is a node, and the place in its block that it is written
/// to.
void PrefetchAhead(const CKivLaundry& leaf, int32_t index, const CKivContainerStream* stream) {
    const int32_t count = leaf.getCount();
    if (index + 2 < count) __builtin_prefetch(leaf.entryAt(index + 2).fObject.get());
    if (index + 1 >= count) return;
    const CKivPersist* const next = leaf.entryAt(index + 1).fObject.get();
    if (next == nullptr) return;
    if (KivIsNodeClass(next->getClassID())) {
        static_cast<const CKivCollection*>(next)->prefetchEntries();
    }
    if (stream != nullptr && next->getMark() != 0) {
        stream->prefetchRecord(next->getMark(), kRecordPrefetchLength);
    }
}

}  // namespace

CKivTransaction::CKivTransaction(CKivDatabase* database, CKivPersist* /*object*/,
                                 CKivTransaction* parent, int32_t id)
    : fDatabase(database) {
    KivRequire(database != nullptr);
    if (id == 0) id = FID = static_cast<int32_t>(static_cast<uint32_t>(FID) + 1);
    storeID(id);
    CKivDatabaseParts::CommitOf(*database).attach(this);
    setParent(parent);
    if (parent != nullptr) {
        TKivSwizzler<CKivTransaction>* last = &parent->fFirstChild;
        while (*last != nullptr) last = &(*last)->fNextSibling;
        *last = this;
    }
}

CKivTransaction::~CKivTransaction() noexcept(false) {
    if (fDatabase != nullptr) CKivDatabaseParts::CommitOf(*fDatabase).detach(this);
    KivCleanUp([this] {
        discard();
        while (fFirstChild != nullptr) {
            const TKivSwizzler<CKivTransaction> child = std::move(fFirstChild);
            fFirstChild = std::move(child->fNextSibling);
            child->setParent(nullptr);
        }
    });
}

/// Visits the recorded objects in order, also those recorded meanwhile.
template <class Action>
void CKivTransaction::forEachObject(Action action, const CKivContainerStream* stream) {
    TKivSwizzler<CKivCollection> leaf;
    if (const CKivCollection* root = fLaundry.getLoadedRoot()) root->getFirstLeaf(leaf);
    for (; leaf != nullptr; leaf->getNext(leaf)) {
        const CKivPin keepEntriesInPlace(leaf);
        for (int32_t index = 0; index < leaf->getCount(); ++index) {
            PrefetchAhead(*leaf.as<CKivLaundry>(), index, stream);
            const TKivSwizzler<CKivPersist> object = leaf.as<CKivLaundry>()->entryAt(index).fObject;
            if (object != nullptr) action(object.get());
        }
    }
}

void CKivTransaction::objectChanged(CKivPersist* object, KivDirtyKind kind) {
    KivRequire(fDatabase != nullptr);
    const CKivHold hold(this);
    const TKivFocus<bool> busy(fBusy, true);
    CKivLaundry::AddObject(fDatabase, &fLaundry, this, object, kind);
}

void CKivTransaction::takeOn(CKivPersist* object) {
    const CKivHold hold(this);
    const TKivFocus<bool> busy(fBusy, true);
    CKivLaundry::Append(fDatabase, &fLaundry, this, object);
}

bool CKivTransaction::commit(CKivContainerStream* stream, bool deep, bool force, bool compact,
                             bool revert) {
    if (fBusy) return false;
    const CKivHold hold(this);
    bool isComplete = true;
    for (TKivSwizzler<CKivTransaction> child = fFirstChild; child != nullptr;
         child = child->fNextSibling) {
        isComplete = child->commit(stream, deep, force, compact, revert) && isComplete;
    }
    if (!isComplete) return false;

    const auto settle = [&](CKivPersist* object) {
        if (revert) {
            revertObject(object);
        } else {
            writeObject(object, stream);
        }
        if (object->isDirty()) {
            isComplete = false;
        } else if (CKivLaundry* leaf = object->getLaundry()) {
            leaf->strikeOff(object);
        }
    };
    forEachObject(settle, revert ? nullptr : stream);
    closeUp();
    return isComplete;
}

void CKivTransaction::writeObject(CKivPersist* object, CKivContainerStream* stream) {
    if (object->isBusy()) return;
    if (object->isPermanent()) object->fitRecord(fDatabase);
    // Moving a node of the free-space tree may have taken it out of the tree.
    if (object->isPermanent()) stream->writeObject(object, kKivObjectRecordTag);
    object->setDirtyKind(kKivClean);
}

void CKivTransaction::revertObject(CKivPersist* object) {
    object->revert(fDatabase);
    // The database is going to hand this ID out again. A node keeps its position there.
    if (!object->isPermanent() && !KivIsNodeClass(object->getClassID()) &&
        object->getID() >= CKivDatabaseParts::FileOf(*fDatabase).getCommittedNextID()) {
        object->storeID(0);
    }
}

/// Starts the list afresh with the objects that are left.
void CKivTransaction::closeUp() {
    std::vector<TKivSwizzler<CKivPersist>> left;
    forEachObject([&](CKivPersist* object) {
        left.emplace_back(object);
        object->getLaundry()->strikeOff(object);
    });
    fLaundry.forgetRoot();
    for (CKivPersist* object : left) takeOn(object);
}

void CKivTransaction::discard() {
    forEachObject(Discard);
    fLaundry.forgetRoot();
}

void CKivTransaction::discardNodes() {
    forEachObject([](CKivPersist* object) {
        if (KivIsNodeClass(object->getClassID())) Discard(object);
    });
}

void CKivTransaction::forgetDatabase() {
    discard();
    fDatabase = nullptr;
}
