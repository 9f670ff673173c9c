// Searching a node by key, and walking the entries of a tree.

#include "indextrees/Locate.h"
#include "kiv/indextrees/Collection.h"
#include "kiv/indextrees/KeyManager.h"
#include "kiv/keys/Key.h"
#include "kiv/objectmodel/PersistGate.h"

namespace {

/// How entry `index` of `node` stands to `key`. A key without terms leaves the code alone.
KivProbe ProbeEntry(const CKivKey* key, const CKivCollection* node, int32_t index) {
    // A null key compares nothing, and the probe keeps the values it was built with.
    KivProbe probe;
    if (key != nullptr) probe.answer = key->compare(node, index, &probe.code);
    return probe;
}

/// An entry of a tree, which can step across leaves.
struct Place {
    // Below index 0 the walk goes on at the last entry of the previous leaf. False means that
    // there was none, and the leaf is then null.
    bool stepBack() {
        if (--index >= 0) return true;
        leaf->getPrevious(leaf);
        if (leaf) index = leaf->getCount() - 1;
        return leaf != nullptr;
    }

    // This loops rather than tests once, so leaves without entries are passed over. From index 2
    // of a leaf of 3, the index becomes 3, the next leaf is taken and the index restarts at 0. A
    // null leaf answers false.
    bool stepForward() {
        for (++index; leaf && index >= leaf->getCount(); index = 0) leaf->getNext(leaf);
        return leaf != nullptr;
    }

    TKivSwizzler<CKivCollection> leaf;
    int32_t index;
};

// The visitor that findObject uses when it is given no filter. A loaded object answers 1, which
// ends the search; 0 lets it try the next entry.
uint32_t LoadObject(CKivSwizzler& out, const CKivCollection* leaf, int32_t index, int32_t, void*) {
    TKivSwizzler<CKivPersistBase> object;
    leaf->getObject(object, index);
    out = object;
    return object ? 1 : 0;
}

}  // namespace

int32_t CKivCollection::locate(const CKivKey* key, int32_t& code, int32_t& answer) const {
    const auto probe = [&](int32_t index) { return ProbeEntry(key, this, index); };
    return KivLocate(getCount(), probe, code, answer);
}

void CKivCollection::findEntry(TKivSwizzler<CKivCollection>& leaf, const CKivKey* key,
                               int32_t& index, int32_t* code, int32_t* answer,
                               CKivPersistGate* gate) const {
    // Nothing can be compared in an empty node, so the caller gets a null leaf and index 0, and
    // the gate records nothing.
    if (getCount() == 0) {
        index = 0;
        *code = *answer = kKivLess;
        leaf.reset();
        return;
    }
    // Held from here on, since a comparison may load an object.
    leaf = self();
    index = locate(key, *code, *answer);
    if (gate != nullptr) gate->record(this);
}

// The leaf is the answer here: it stays set only on an exact match, and without one the index must
// not be used.
void CKivCollection::getExactEntry(TKivSwizzler<CKivCollection>& leaf, const CKivKey* key,
                                   int32_t& index, CKivPersistGate* gate) const {
    int32_t code = kKivEqual;
    int32_t answer = kKivEqual;
    findEntry(leaf, key, index, &code, &answer, gate);
    if (code == kKivEqual) return;
    if (leaf && gate != nullptr) gate->end();
    leaf.reset();
}

uint32_t CKivCollection::findObject(CKivSwizzler& out, int32_t index, CKivKey* key,
                                    KivEntryVisitor filter, void* data, int32_t callerValue) const {
    // Keeps this node alive while the filter and the loading of other leaves run.
    const CKivHold hold(this);
    if (filter == nullptr) filter = LoadObject;

    uint32_t result = 0;
    const auto runGoesOn = [&](const Place& place) {
        const KivProbe probe = ProbeEntry(key, place.leaf, place.index);
        // The code decides whether the run goes on, while the answer only decides whether this
        // entry is offered to the filter.
        if (probe.code != kKivEqual) return false;
        if (probe.answer == kKivEqual) {
            result = filter(out, place.leaf, place.index, callerValue, data);
        }
        return result == 0;
    };

    // Entry `index` itself is tried first, then those before it. With equal codes at 3 to 6 and a
    // start at 5, this loop visits 5, 4 and 3, and the next one visits 6.
    for (Place place{self(), index}; runGoesOn(place) && place.stepBack();) {
    }
    if (result != 0) return result;
    // Steps before it tests, since the first loop has already offered entry `index`.
    for (Place place{self(), index}; place.stepForward() && runGoesOn(place);) {
    }
    return result;
}

uint32_t CKivCollection::DoUntil(CKivSwizzler& out, CKivCollection* root, CKivPersist* start,
                                 KivEntryVisitor visitor, void* data) {
    const CKivHold hold(root);
    Place place{nullptr, 0};
    if (start == nullptr) {
        root->getFirstLeaf(place.leaf);
    } else {
        TKivSwizzler<CKivKey> key;
        GetKeyManager(root->getDatabase(), root->getPosition())(&key, kKivKeyManagerObjectKey,
                                                                start, nullptr, nullptr);
        // Without a key or an exact match the leaf stays null, so the loop below visits nothing
        // and the result is 0.
        if (key) root->getExactEntry(place.leaf, key, place.index);
    }

    out.reset();
    // The index is lowered first because stepForward raises it again: a start at 4 goes to 3 and
    // back to 4, so the start entry is visited too.
    for (--place.index; place.stepForward();) {
        if (const uint32_t answer = visitor(out, place.leaf, place.index, 0, data)) return answer;
    }
    return 0;
}
