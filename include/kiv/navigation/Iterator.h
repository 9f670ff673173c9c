#pragma once

#include <cstdint>

#include "kiv/indextrees/Collection.h"
#include "kiv/objectmodel/Persist.h"
#include "kiv/objectmodel/Swizzler.h"
#include "kiv/objectmodel/Types.h"

class CKivKey;
class EKivHead;

/// The class ID of the plain cursors: 'iter'.
inline constexpr KivClassID kKivIteratorID = 0x69746572;

enum KivIteratorState : uint16_t {
    /// Inside the tree.
    kKivOnEntry = 0,
    /// Ran off the end, as seen in the cursor's own direction. Stepping back re-enters.
    kKivNextDone = 1,
    /// Ran off the start. Stepping on re-enters.
    kKivPreviousDone = 2,
    /// There is no tree, or it has gone. Only `reset` can help.
    kKivNoTree = 3,
};

/// A cursor over the entries of one tree that a key accepts, in tree order or against it.
///
///     for (cursor->currentObject(object); cursor->more(); cursor->nextObject(object)) ...
///
/// It stays valid while the tree is edited. When its entry is deleted it moves to the next
/// accepted one, or to the previous one if none follows; when the tree goes, through a revert or
/// a close for instance, it ends in `kKivNoTree`.
///
/// "Next" and "previous" follow the cursor's direction. Operations that take a signed direction or
/// distance count in tree order, except `leap`.
class CKivIteratorBase : public CKivRefCntID {
public:
    /// A cursor over the tree anchored in `head`, which lies in `owner` at `childOffset`. Without
    /// a head or a node class it has no tree until `setNode` gives it one. The key is shared, and
    /// may be null. Unless `resetNow` is set, there is no current entry before the first `reset`.
    CKivIteratorBase(EKivHead* head, KivClassID nodeClassID, CKivParent* owner,
                     CKivSemaphore* semaphore, int32_t childOffset, CKivKey* key, bool ascending,
                     int32_t callerValue, bool resetNow);

    /// A cursor on the same entry as `source`. With `deep` it has a key of its own.
    CKivIteratorBase(const CKivIteratorBase& source, bool deep);

    CKivIteratorBase(const CKivIteratorBase&) = delete;
    CKivIteratorBase& operator=(const CKivIteratorBase&) = delete;
    ~CKivIteratorBase() noexcept(false) override;

    KivClassID getClassID() const override { return kKivIteratorID; }

    /// A new cursor on the same entry, with its own copy of the key.
    virtual CKivIteratorBase* clone() const;

    // Walking

    /// Goes to the first entry that the key accepts.
    virtual void reset();

    /// Whether there is a current entry.
    virtual bool more() { return checkTree() && hasCurrentEntry(); }

    /// The object of the current entry. `object` comes back empty when there is no current entry,
    /// and also when the entry names an object that no longer exists; `more` tells which.
    virtual void currentObject(CKivSwizzler& object);
    virtual void nextObject(CKivSwizzler& object);
    virtual void previousObject(CKivSwizzler& object);

    /// The current entry as its leaf holds it, or null. Valid until the tree changes.
    EKivEntry* currentEntry();
    EKivEntry* nextEntry();
    EKivEntry* previousEntry();

    /// Moves `count` accepted entries on, or back if negative, and answers whether there were that
    /// many. Without a key it skips whole subtrees and reads no entry.
    virtual bool leap(int32_t count);

    /// Calls `callback` for the current entry and each accepted one after it, until it answers
    /// something other than 0. The cursor then stays on that entry, and that is the answer.
    virtual uint32_t doUntil(CKivSwizzler& result, KivEntryVisitor callback, void* data);

    /// The number of entries of the tree that lie behind the cursor, accepted or not; -1 without
    /// a tree.
    int32_t getEntryPosition() const;

    /// How many objects a full walk yields. The plain cursor does not count, and answers 0.
    virtual int32_t getCount() const { return 0; }

    // Editing

    /// Inserts an entry for `object` behind the cursor's.
    virtual void addObject(CKivPersist* object);

    /// Inserts `object` before or after the current entry, where the tree allows that.
    virtual void addHere(CKivPersist* /*object*/, bool /*before*/) {}

    /// Removes the current entry. Answers 1, or 0 when there is none.
    virtual int32_t removeCurrent();

    /// Removes every accepted entry, provided that there is a current one, and answers how many.
    virtual int32_t removeAll();

    // Settings

    virtual CKivKey* getKey() const;

    /// Replaces the key, and makes the cursor scan until it is `reset`. It does not move.
    virtual void setKey(CKivKey* key);

    /// The class of the objects walked; 0 for the plain cursor.
    virtual KivClassID getObjClassID() const { return 0; }
    virtual bool isRemote() const { return false; }

    bool isAscending() const { return fAscending; }
    KivIteratorState getState() const { return fState; }

    /// Whether the cursor has been cut loose from a tree that it stood in since its last `reset`,
    /// as a revert or a close does. It then ended in `kKivNoTree` without walking the whole tree.
    bool hasLostTree() const { return fLostTree; }

    int32_t getCallerValue() const { return fCallerValue; }
    const CKivDoDBVerb& getVerb() const { return fVerb; }
    CKivSemaphore* getSemaphore() const { return fSemaphore; }
    int32_t getChildOffset() const { return fChildOffset; }

    /// The database in which the entries' object IDs are looked up; null for the tree's own.
    CKivDatabase* getTargetDatabase() const;
    void setTargetDatabase(CKivDatabase* database);

    /// A scanning cursor, as every new one is, tests each entry of the tree. Otherwise it trusts
    /// the key to follow the tree's order: it descends to the first match and stops after the last.
    bool isScanning() const { return fScan; }
    void setScanning(bool scan) { fScan = scan; }

    // Moves in tree order

    /// Moves to the nearest accepted entry, forwards if `direction` is positive and otherwise
    /// backwards, and answers whether there is one.
    virtual bool advance(int32_t direction);

    /// Moves one entry without asking the key. At an end of the tree only the state changes.
    void step(int32_t direction);

    /// Moves `distance` entries without asking the key, and answers 0. For a target outside the
    /// tree only the state changes, and the answer is the target's offset from the first place
    /// outside.
    virtual int32_t fastAdvance(int32_t distance);

    /// Moves on to the next tree, for cursors that walk several. Answers whether there is one.
    virtual bool cross(bool /*forward*/) { return false; }

    /// Settles on the first accepted entry as seen going `forward`. A scanning cursor looks from
    /// its position on; any other descends from the root.
    void findFirstMatch(bool forward);

    /// Descends from `root` to where the key's matches begin in the cursor's direction, without
    /// moving the cursor. `relation` says on which side of the matches that entry lies, if any.
    /// `leaf` comes back empty when the tree is.
    void findEntryOptimized(TKivSwizzler<CKivCollection>& leaf, CKivCollection* root,
                            int32_t& index, int32_t& relation);

    // For the nodes, which keep the cursors on them in step with their entries

    CKivCollection* getLeaf() const { return fLeaf; }
    int32_t getIndex() const { return fIndex; }

    /// The next cursor in the list of those that stand on the same leaf.
    CKivIteratorBase* getNextOnLeaf() const { return fNextOnLeaf; }

    /// Puts the cursor on a leaf at `index`, on the first entry in its direction below a branch,
    /// or, for null, on nothing. The state does not change.
    void setNode(CKivCollection* node, int32_t index);

    /// Leaves the entry, which is about to be deleted. Answers true when there is nowhere to go.
    bool deletingEntry();

    /// Takes the cursor off its leaf and out of that leaf's list, and ends it in `kKivNoTree`.
    /// The caller must hold the leaf if it is to outlive the call.
    void cutLoose();

    /// The ID of the latest cursor made.
    static inline constinit int32_t FID = 0;

    /// Points to `CountObject` once the engine has started.
    static inline constinit KivEntryVisitor CountObjectPtr = nullptr;

protected:
    /// Sets the context statics that the keys and the entries of the cursor's tree rely on.
    class Context;

    bool hasCurrentEntry() const { return fLeaf && fEntryValid && fState == kKivOnEntry; }
    bool standsOn(const CKivCollection* leaf, int32_t index) const {
        return fLeaf.get() == leaf && fIndex == index;
    }

    /// Runs `reset` from a constructor, while nobody owns the cursor yet.
    void resetUnowned();

    /// Goes to the first accepted entry of the cursor's tree, as seen going `forward`.
    void startOver(bool forward);

    /// Ends the cursor if the tree's owner has lost its database, as it does in a revert or a
    /// close, and answers false then.
    bool checkTree();

    /// Ends the walk in the state for having run off the tree going `forward`.
    void runOff(bool forward);

    /// `fastAdvance` in accepted entries, which has to visit each one.
    int32_t advanceBy(int32_t distance);

    /// Counts the accepted entries from the current one on, and ends past the last.
    int32_t countRemaining();

    CKivDoDBVerb fVerb;
    CKivSemaphore* fSemaphore;
    int32_t fChildOffset;

    /// A second key that an entry must pass, and that says nothing about order.
    TKivSwizzler<CKivKey> fFilter;

    /// Whether the verb's object class and order are made current while entries are looked at.
    bool fImposesClassAndOrder = false;

    /// Whether the key accepted the entry under the cursor. It outlasts running off the tree.
    bool fEntryValid = false;
    /// See `hasLostTree`.
    bool fLostTree = false;
    KivIteratorState fState = kKivOnEntry;

private:
    int32_t ownDirection() const { return fAscending ? 1 : -1; }
    KivIteratorState endState(bool forward) const {
        return fAscending == forward ? kKivNextDone : kKivPreviousDone;
    }

    bool filtersEntries() const;
    bool move(int32_t direction);
    bool reenter(int32_t direction);
    int32_t testEntry() const;
    void settle(int32_t direction);
    int32_t descend(TKivSwizzler<CKivCollection>& leaf, const CKivCollection* root, int32_t& index,
                    bool forward) const;
    void standAtEnd(CKivCollection* node, bool first);
    void standOn(CKivCollection* leaf, int32_t index);
    bool stepOffEntry();
    void unlinkFromLeaf();
    void linkToLeaf();

    bool fAscending;
    bool fScan = true;
    int32_t fIndex = 0;
    int32_t fCallerValue;
    TKivSwizzler<CKivKey> fKey;
    TKivSwizzler<CKivDatabase> fDatabase;
    TKivSwizzler<CKivCollection> fLeaf;
    CKivIteratorBase* fNextOnLeaf = nullptr;
    CKivIteratorBase* fPreviousOnLeaf = nullptr;
};

/// The class through which applications hold every cursor: `TKivSwizzler<CKivIterator>`.
class CKivIterator : public CKivIteratorBase {
public:
    using CKivIteratorBase::CKivIteratorBase;

    CKivIterator* clone() const override;
};

/// A cursor on the stack, for the length of one operation. It holds a reference to itself, so a
/// swizzler that takes it never destroys it.
class CKivTempIterator : public CKivIterator {
public:
    CKivTempIterator(EKivHead* head, KivClassID nodeClassID, CKivParent* owner,
                     CKivSemaphore* semaphore, int32_t childOffset, CKivKey* key, bool ascending,
                     int32_t callerValue, bool resetNow);
    CKivTempIterator(const CKivIteratorBase& source, bool deep);

    /// The copy lies on the heap and starts with a count of 1, which the caller releases.
    CKivTempIterator* clone() const override;
};

/// An entry callback that adds 1 to the `int32_t` at `counter` and lets the walk go on.
uint32_t CountObject(CKivSwizzler& result, const CKivCollection* leaf, int32_t index,
                     int32_t callerValue, void* counter);
