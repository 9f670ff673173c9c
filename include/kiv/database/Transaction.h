#pragma once

#include <cstdint>

#include "kiv/indextrees/Head.h"
#include "kiv/objectmodel/Persist.h"

/// A set of changed objects of one database that are written, or reverted, together.
///
/// A database records every change in its default transaction. Any other transaction has only what
/// is handed to its `objectChanged`. Children are committed and reverted with their parent, but are
/// no savepoints: what a child has committed is in the file for good.
class CKivTransaction : public CKivParent {
public:
    /// A transaction with a parent is held by it. An `id` of 0 draws the next one. `object` is not
    /// used.
    explicit CKivTransaction(CKivDatabase* database, CKivPersist* object = nullptr,
                             CKivTransaction* parent = nullptr, int32_t id = 0);

    /// The objects still recorded become clean without being written, and children that are held
    /// elsewhere lose their parent.
    ~CKivTransaction() noexcept(false) override;

    /// Records that `object` was added, changed or removed, or is clean again.
    void objectChanged(CKivPersist* object, KivDirtyKind kind);

    /// Has the children, and then its own objects in the order of their first change, written to
    /// `stream` or else reverted. Answers false when it is busy, when a child answers false, or
    /// when an object stays dirty, as a busy one does. The three other flags are only handed on.
    /// Applications go through the database's `commit` and `revert`, which also see to the header.
    bool commit(CKivContainerStream* stream, bool deep, bool force, bool compact, bool revert);

    /// Records an object that is dirty already.
    void takeOn(CKivPersist* object);

    /// Makes the recorded objects, or only the tree nodes among them, clean without writing them.
    void discard();
    void discardNodes();

    /// For a database that ends before this transaction, which then records nothing any more.
    void forgetDatabase();

    /// Whether it is recording a change just now.
    bool isBusy() const { return fBusy; }

    CKivTransaction* getParentTransaction() const {
        return static_cast<CKivTransaction*>(getParent());
    }

    /// There are no peers, so this is the transaction itself.
    CKivTransaction* findByPeerIDNID(int32_t /*peerID*/, int32_t /*id*/) { return this; }

    CKivDatabase* getDatabase() const override { return fDatabase; }
    CKivSemaphore* getMultiSemaphore() const override { return nullptr; }
    bool isPermanent() const override { return false; }
    void setDirty(KivDirtyKind /*kind*/, CKivDatabase* /*database*/) override {}

    /// The last ID drawn.
    static inline constinit int32_t FID = 0;

private:
    /// With `stream`, the objects are written to it, and what they need is fetched ahead.
    template <class Action>
    void forEachObject(Action action, const CKivContainerStream* stream = nullptr);
    void writeObject(CKivPersist* object, CKivContainerStream* stream);
    void revertObject(CKivPersist* object);
    void closeUp();

    bool fBusy = false;
    CKivDatabase* fDatabase;
    TKivSwizzler<CKivTransaction> fNextSibling;
    TKivSwizzler<CKivTransaction> fFirstChild;
    EKivHead fLaundry;
};
