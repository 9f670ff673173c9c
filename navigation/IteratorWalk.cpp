// How a cursor moves from one accepted entry to another.

#include <algorithm>

#include "kiv/keys/Key.h"
#include "kiv/navigation/Iterator.h"
#include "navigation/TreeContext.h"

namespace {

/// Steers a search to one edge of another key's matches by counting them all to one side. A search
/// with the key itself would land anywhere among them.
class EdgeKey : public CKivKey {
public:
    EdgeKey(CKivKey* key, int32_t sideOfMatches) : fKey(key), fSideOfMatches(sideOfMatches) {
        setTag(key->getTag());
    }

    int32_t compare(const CKivPersistBase* node, int32_t index, int32_t* order) const override {
        *order = kKivEqual;
        fKey->compare(node, index, order);
        if (*order != kKivLess && *order != kKivGreater) *order = fSideOfMatches;
        return *order;
    }

    CKivKey* clone() const override { return new EdgeKey(*this); }
    void* getValuePtr(KivBaseType type) override { return fKey->getValuePtr(type); }
    uint32_t getHashValue() override { return fKey->getHashValue(); }
    CKivKey* getFirstLeafTerm() override { return fKey->getFirstLeafTerm(); }

private:
    CKivKey* fKey;
    int32_t fSideOfMatches;
};

}  // namespace

void CKivIteratorBase::reset() {
    if (checkTree() && fLeaf) {
        startOver(fAscending);
        while (!fEntryValid && cross(fAscending)) {
        }
    }
    if (!fLeaf) cutLoose();
    fLostTree = false;
}

void CKivIteratorBase::startOver(bool forward) {
    if (fScan || !fKey) {
        TKivSwizzler<CKivCollection> root;
        fLeaf->getRoot(root);
        standAtEnd(root, forward);
    }
    findFirstMatch(forward);
}

void CKivIteratorBase::findFirstMatch(bool forward) {
    fEntryValid = false;
    if (!fLeaf) return;
    fState = kKivOnEntry;
    if (!fScan && fKey) {
        TKivSwizzler<CKivCollection> root;
        TKivSwizzler<CKivCollection> leaf;
        int32_t index = 0;
        fLeaf->getRoot(root);
        descend(leaf, root, index, forward);
        if (!leaf) {
            runOff(forward);
            return;
        }
        standOn(leaf, index);
    }
    settle(forward ? 1 : -1);
}

void CKivIteratorBase::findEntryOptimized(TKivSwizzler<CKivCollection>& leaf, CKivCollection* root,
                                          int32_t& index, int32_t& relation) {
    fEntryValid = false;
    relation = descend(leaf, root, index, fAscending);
    if (!leaf || !fKey) return;

    const Context context(*this);
    int32_t order = kKivEqual;
    fKey->compare(leaf, index, &order);
    if (order == kKivEqual) relation = kKivEqual;
}

/// Finds the first match going `forward`, or the entry just before it, and answers the search's
/// position code.
int32_t CKivIteratorBase::descend(TKivSwizzler<CKivCollection>& leaf, const CKivCollection* root,
                                  int32_t& index, bool forward) const {
    const Context context(*this);
    int32_t code = kKivBetween;
    int32_t answer = kKivBetween;
    if (fKey) {
        const TKivLocalKey<EdgeKey> edge(fKey.get(), forward ? kKivGreater : kKivLess);
        root->findEntry(leaf, &edge, index, &code, &answer);
    } else {
        root->findEntry(leaf, nullptr, index, &code, &answer);
    }
    // A hash node answers itself for an empty bucket.
    if (leaf && !leaf->isLeaf()) leaf.reset();
    if (leaf) index = std::min(index, leaf->getCount() - 1);
    return code;
}

bool CKivIteratorBase::filtersEntries() const {
    return fFilter || (fKey && !fKey->isMatchAll());
}

/// `kKivEqual` if the entry under the cursor is accepted. Otherwise the side of all matches on
/// which it lies, if that is known, or else `kKivNoSide`.
int32_t CKivIteratorBase::testEntry() const {
    if (fIndex < 0 || fIndex >= fLeaf->getCount()) return kKivNoSide;
    if (!fKey && !fFilter) return kKivEqual;

    const Context context(*this);
    int32_t order = kKivEqual;
    try {
        if (fKey && fKey->compare(fLeaf, fIndex, &order) != kKivEqual) {
            return fScan || order == kKivEqual ? kKivNoSide : order;
        }
        if (fFilter && fFilter->compare(fLeaf, fIndex, &order) != kKivEqual) return kKivNoSide;
    } catch (const long code) {
        if (code != kKivNotFound) throw;
        return kKivNoSide;
    }
    return kKivEqual;
}

/// Stays on the entry under the cursor if it is accepted, and otherwise looks further.
void CKivIteratorBase::settle(int32_t direction) {
    const int32_t pastMatches = direction > 0 ? kKivGreater : kKivLess;
    while (fState == kKivOnEntry) {
        fEntryValid = false;
        const int32_t verdict = testEntry();
        if (verdict == kKivEqual) {
            fEntryValid = true;
            return;
        }
        if (verdict == pastMatches) {
            runOff(direction > 0);
        } else {
            step(direction);
        }
    }
}

void CKivIteratorBase::runOff(bool forward) {
    fState = endState(forward);
}

void CKivIteratorBase::step(int32_t direction) {
    if (!fLeaf) {
        cutLoose();
        return;
    }
    const bool forward = direction > 0;
    if (forward ? fIndex < fLeaf->getCount() - 1 : fIndex > 0) {
        fIndex += forward ? 1 : -1;
        return;
    }
    TKivSwizzler<CKivCollection> neighbour;
    if (forward) {
        fLeaf->getNext(neighbour);
    } else {
        fLeaf->getPrevious(neighbour);
    }
    if (neighbour) {
        standAtEnd(neighbour, forward);
    } else {
        runOff(forward);
    }
}

bool CKivIteratorBase::advance(int32_t direction) {
    if (!checkTree()) return false;
    if (fState == kKivOnEntry || !fLeaf) step(direction);
    settle(direction);
    return hasCurrentEntry();
}

/// Comes back from the end that lies against `direction`, to the accepted entry nearest to it.
bool CKivIteratorBase::reenter(int32_t direction) {
    if (!checkTree()) return false;
    fState = kKivOnEntry;
    if (fLeaf && !fEntryValid) settle(direction);
    return hasCurrentEntry() || advance(direction);
}

bool CKivIteratorBase::move(int32_t direction) {
    if (fState == kKivOnEntry) return advance(direction);
    return fState == endState(direction <= 0) && reenter(direction);
}

EKivEntry* CKivIteratorBase::nextEntry() {
    return move(ownDirection()) ? fLeaf->getEntry(fIndex) : nullptr;
}

EKivEntry* CKivIteratorBase::previousEntry() {
    return move(-ownDirection()) ? fLeaf->getEntry(fIndex) : nullptr;
}

void CKivIteratorBase::nextObject(CKivSwizzler& object) {
    if (move(ownDirection())) {
        currentObject(object);
    } else {
        object.reset();
    }
}

void CKivIteratorBase::previousObject(CKivSwizzler& object) {
    if (move(-ownDirection())) {
        currentObject(object);
    } else {
        object.reset();
    }
}

uint32_t CKivIteratorBase::doUntil(CKivSwizzler& result, KivEntryVisitor callback, void* data) {
    for (bool found = more() || move(ownDirection()); found; found = move(ownDirection())) {
        // The callback may delete the entry, and the leaf with it.
        const TKivSwizzler<CKivCollection> leaf = fLeaf;
        const Context context(*this);
        if (const uint32_t answer = callback(result, leaf, fIndex, fCallerValue, data)) {
            return answer;
        }
    }
    return 0;
}

bool CKivIteratorBase::deletingEntry() {
    if (!hasCurrentEntry()) return !stepOffEntry();

    const TKivSwizzler<CKivCollection> leaf = fLeaf;
    const int32_t index = fIndex;
    if (move(ownDirection())) return false;

    // The way back from the end leads over the doomed entry.
    while (move(-ownDirection())) {
        if (!standsOn(leaf, index)) return false;
    }
    if (!fLeaf) cutLoose();
    return standsOn(leaf, index) && !stepOffEntry();
}

/// Moves a cursor without a current entry to a neighbour, and answers whether there is one. The
/// state stays, so that a walk that has ended does not start again.
bool CKivIteratorBase::stepOffEntry() {
    const TKivFocus<KivIteratorState> state(fState);
    const int32_t inward = fState == kKivPreviousDone ? ownDirection() : -ownDirection();
    fEntryValid = false;
    for (const int32_t direction : {inward, -inward}) {
        fState = kKivOnEntry;
        step(direction);
        if (fState == kKivOnEntry) return true;
    }
    return false;
}

bool CKivIteratorBase::leap(int32_t count) {
    // No tree holds that many entries, so the one distance that cannot be negated need not be
    // exact.
    const int32_t distance = std::max(count, -INT32_MAX) * ownDirection();
    if (!filtersEntries()) return fastAdvance(distance) == 0 && fState == kKivOnEntry;

    // Coming back in from an end does not count as a move.
    const int32_t direction = count > 0 ? ownDirection() : -ownDirection();
    if (fState == endState(direction <= 0)) reenter(direction);
    for (int32_t left = distance; left != 0; left -= direction) {
        if (fState != kKivOnEntry || !advance(direction)) return false;
    }
    return more();
}

int32_t CKivIteratorBase::advanceBy(int32_t distance) {
    const int32_t direction = distance > 0 ? 1 : -1;
    while (distance != 0) {
        distance -= direction;
        if (!CKivIteratorBase::advance(direction)) break;
    }
    return distance;
}
