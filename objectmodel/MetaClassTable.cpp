/*
 * Keeps metaclasses by class ID, and finds them, adds them and changes their indices. The first
 * fSortedCount entries are in ID order and searched by halving; the rest are in order of arrival
 * and searched from the back. A cache is asked before both, so whatever changes an entry has to
 * keep the sorted count and the cache in step. The global table changes its metaclasses in place.
 * Any other table shares them until it must change one, then works on a clone, and returns to the
 * global one when the two are alike again.
 */
#include "kiv/objectmodel/MetaClassTable.h"

#include <algorithm>
#include <cstring>

#include "kiv/indextrees/IndexID.h"
#include "kiv/objectmodel/Environment.h"
#include "kiv/objectmodel/PersistGate.h"
#include "kiv/objectmodel/Recyclable.h"

namespace {

// Sorting and searching must both compare IDs as unsigned numbers. A negative ID therefore comes
// after all positive ones: -1 sorts as 4294967295.
uint32_t SortKey(const EKivMetaEntry& entry) {
    return static_cast<uint32_t>(entry.getID());
}

/// Looks a class up, and on a miss gives the application the chance to register it.
template <class Lookup>
CKivMetaClass* LookUpAndNotify(Lookup lookup, uint32_t event, void* parameter) {
    for (bool firstMiss = true;; firstMiss = false) {
        if (CKivMetaClass* metaClass = lookup()) return metaClass;
        CKivEnvironment* environment = CKivEnvironment::FEnvironment;
        // Only the low byte of the answer counts, so 256 means no.
        const bool again = environment != nullptr && static_cast<uint8_t>(environment->notify(
                                                         event, nullptr, parameter)) != 0;
        // The first miss is always followed by a second lookup, even if the answer was no. With a
        // callback that answers 0 and registers nothing, it is notified twice before null is
        // returned; as long as it answers yes, the search goes on.
        if (!again && !firstMiss) return nullptr;
    }
}

}  // namespace

EKivMetaEntry::EKivMetaEntry(const CKivMetaClass* metaClass)
    : EKivEntryIndirect(metaClass->getID()) {
    fMetaClass.assign(metaClass);
}

bool EKivMetaEntry::getValue(KivTag tag, KivBaseType type, void* out) const {
    if (tag != kKivMetaEntryTag) return EKivEntryIndirect::getValue(tag, type, out);
    // The metaclass is handed out only as a bare pointer, without a reference for the receiver.
    if (type != kKivPointerType) return false;
    void* const pointer = fMetaClass.get();
    std::memcpy(out, &pointer, sizeof(pointer));
    return true;
}

CKivMetaClassTable::CKivMetaClassTable(const CKivMetaClassTable& other)
    : CKivCollection(), fEntries(other.fEntries), fSortedCount(other.fSortedCount) {
    // The metaclasses are now held by both tables, so a clone made for the other table is not
    // private to this one. A change here has to clone it again.
    for (EKivMetaEntry& entry : fEntries) entry.fIsPrivateCopy = false;
    chargeForEntries(fEntries.capacity());
}

CKivMetaClassTable::~CKivMetaClassTable() noexcept(false) {
    chargeForEntries(0);
}

// Charges the cache account with the difference from the last charge: growing from 640 to 960
// bytes adds 320. The capacity is used, not the count, because the vector holds that memory either
// way.
void CKivMetaClassTable::chargeForEntries(size_t capacity) {
    const auto bytes = static_cast<int64_t>(capacity * sizeof(EKivMetaEntry));
    CKivRecyclable::FCacheUsed += bytes - std::exchange(fChargedBytes, bytes);
}

// Registration

void CKivMetaClassTable::registerMeta(const CKivMetaClass* metaClass) {
    // Every walk up the superclasses would go round a loop for ever.
    KivRequire(!wouldCloseALoop(metaClass));
    CKivDoDBVerb verb;
    // Appended behind the sorted entries, where a search meets it before any earlier registration
    // of the same class.
    insertObject(verb, getCount(), metaClass);
}

bool CKivMetaClassTable::wouldCloseALoop(const CKivMetaClass* metaClass) {
    // A new registration hides any earlier one of its class, so a loop that it closes passes
    // through it; the count of steps stops a walk that meets a loop of some other making.
    KivClassID superID = metaClass->getSuperID();
    for (int32_t steps = 0; superID != 0; ++steps) {
        // If B is already under A, registering A under B starts at B, steps to its superclass A
        // and stops here with true.
        if (superID == metaClass->getID() || steps > getCount()) return true;
        const CKivMetaClass* super = getByID(superID);
        // A superclass that is not registered ends the walk without a loop. The lookup is the
        // silent one, so the application is not notified.
        superID = super != nullptr ? super->getSuperID() : 0;
    }
    return false;
}

// Looks for this very object first. If it has no entry, for example because a clone replaced it,
// the latest entry of the same class is removed instead.
void CKivMetaClassTable::unregisterMeta(const CKivMetaClass* metaClass) {
    const auto own = std::find_if(
        fEntries.begin(), fEntries.end(),
        [=](const EKivMetaEntry& entry) { return entry.fMetaClass.get() == metaClass; });
    auto position = static_cast<int32_t>(own - fEntries.begin());
    if (own == fEntries.end() && !locateMetaEntry(metaClass->getID(), position)) return;
    CKivDoDBVerb verb;
    deleteEntry(verb, position);
}

void CKivMetaClassTable::replaceMeta(const CKivMetaClass* original,
                                     const CKivMetaClass* replacement) {
    int32_t position = 0;
    if (!locateMetaEntry(original->getID(), position)) return;
    // An entry with another ID may break the order, so only the part before it still counts as
    // sorted. With 8 sorted entries and a replacement at position 3, 3 remain.
    if (replacement->getID() != original->getID()) fSortedCount = std::min(fSortedCount, position);
    fCache.forgetObject(original);
    fCache.forgetObject(replacement);
    // The fresh entry is not marked as a private copy; a caller that needs the mark sets it
    // afterwards. The original may lose its last reference here.
    fEntries[position] = EKivMetaEntry(replacement);
}

void CKivMetaClassTable::sortMetaClasses() {
    if (isSorted()) return;
    // Stable, so that several registrations of one class stay in order of arrival and the latest
    // is the last of them.
    std::stable_sort(fEntries.begin(), fEntries.end(),
                     [](const auto& a, const auto& b) { return SortKey(a) < SortKey(b); });
    fSortedCount = getCount();
}

// Lookup

bool CKivMetaClassTable::locateMetaEntry(KivClassID classID, int32_t& position) const {
    // From the back, so that the latest registration of a class is the one found.
    for (int32_t unsorted = getCount() - 1; unsorted >= fSortedCount; --unsorted) {
        if (fEntries[unsorted].getID() == classID) {
            position = unsorted;
            return true;
        }
    }
    // The entry before the upper bound is the last one with this ID. In 10, 20, 20 a search for 20
    // ends behind the third entry and finds that one, the latest. On a miss `position` is left
    // unchanged.
    const auto above = std::upper_bound(
        fEntries.begin(), fEntries.begin() + fSortedCount, static_cast<uint32_t>(classID),
        [](uint32_t wanted, const EKivMetaEntry& entry) { return wanted < SortKey(entry); });
    if (above == fEntries.begin() || (above - 1)->getID() != classID) return false;
    position = static_cast<int32_t>(above - 1 - fEntries.begin());
    return true;
}

// A silent lookup: a miss gives null and notifies nobody. What is found among the entries goes
// into the cache for the next call.
CKivMetaClass* CKivMetaClassTable::getByID(KivClassID classID) {
    if (CKivMetaClass* cached = fCache.findObjectByID(classID)) return cached;
    int32_t position = 0;
    if (!locateMetaEntry(classID, position)) return nullptr;
    CKivMetaClass* metaClass = fEntries[position].fMetaClass;
    fCache.useObject(metaClass);
    return metaClass;
}

CKivMetaClass* CKivMetaClassTable::getByName(const char* name) {
    // Searches from the front, so of two metaclasses with the same name the one in the earlier
    // entry is found, unlike in a search by ID.
    for (const EKivMetaEntry& entry : fEntries) {
        if (std::strcmp(entry.fMetaClass->getName(), name) == 0) return entry.fMetaClass;
    }
    return nullptr;
}

CKivMetaClass* CKivMetaClassTable::findByID(KivClassID classID) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the callback's parameter carries the number
    auto* const parameter = reinterpret_cast<void*>(uintptr_t{static_cast<uint32_t>(classID)});
    return LookUpAndNotify([&] { return getByID(classID); }, kKivNotifyClassIDMissing, parameter);
}

CKivMetaClass* CKivMetaClassTable::findByName(const char* name) {
    return LookUpAndNotify([&] { return getByName(name); }, kKivNotifyClassNameMissing,
                           const_cast<char*>(name));
}

bool CKivMetaClassTable::isA(const CKivMetaClass* metaClass, KivClassID classID) {
    while (metaClass != nullptr && metaClass->getID() != classID) {
        // Uses the notifying lookup, so the application may register a missing superclass during
        // the walk. If it is still missing, the answer is false.
        metaClass = metaClass->getSuperCount() > 0 ? findByID(metaClass->getSuperID()) : nullptr;
    }
    return metaClass != nullptr;
}

// Indices

CKivMetaClass* CKivMetaClassTable::requireClass(KivClassID classID) {
    CKivMetaClass* metaClass = findByID(classID);
    KivRequire(metaClass != nullptr);
    return metaClass;
}

// Collects direct and indirect subclasses, without the class itself.
std::vector<KivClassID> CKivMetaClassTable::getSubclassIDs(KivClassID classID) {
    std::vector<KivClassID> subclasses;
    // By position, because a notification may register further classes.
    for (int32_t position = 0; position < getCount(); ++position) {
        const KivClassID candidate = fEntries[position].getID();
        const CKivMetaClass* metaClass = fEntries[position].fMetaClass;
        // An earlier registration of the same class is passed over, so that only the valid one
        // decides and no ID is listed twice.
        const bool isHidden = getByID(candidate) != metaClass;
        if (candidate != classID && !isHidden && isA(metaClass, classID)) {
            subclasses.push_back(candidate);
        }
    }
    return subclasses;
}

/// The metaclass of a known class, copied first if a change to it would reach beyond this table.
CKivMetaClass* CKivMetaClassTable::getChangeable(KivClassID classID) {
    // The entry holds one reference and the cache another, since getByID has just put it there. A
    // third means that somebody else, such as another table, uses the same metaclass.
    constexpr int32_t kHeldByEntryAndCache = 2;
    CKivMetaClass* metaClass = getByID(classID);
    int32_t position = 0;
    locateMetaEntry(classID, position);
    const bool isShared =
        !fEntries[position].fIsPrivateCopy && metaClass->getRefCnt() > kHeldByEntryAndCache;
    // A change in the global table is meant to be made in place, so nothing is cloned there.
    if (isGlobal() || !isShared) return metaClass;

    CKivMetaClass* copy = metaClass->clone();
    replaceMeta(metaClass, copy);
    // Set after replaceMeta, which writes an unmarked entry. With the mark, later changes go to
    // this clone even if others hold references to it.
    fEntries[position].fIsPrivateCopy = true;
    return copy;
}

// Compares the record, the temporary flag and the indices with the global metaclass, and drops the
// clone if they agree. The new entry carries no mark, so the next change clones again.
void CKivMetaClassTable::shareAgainIfUnchanged(KivClassID classID) {
    CKivMetaClassTable* global = CKivMetaClassBase::GetGlobalMetaClassTable();
    int32_t position = 0;
    if (global == nullptr || !locateMetaEntry(classID, position)) return;
    if (!fEntries[position].fIsPrivateCopy) return;

    const CKivMetaClass* own = fEntries[position].fMetaClass;
    const CKivMetaClass* shared = global->getByID(classID);
    const bool unchanged = shared != nullptr && own->getRecord() == shared->getRecord() &&
                           own->isTemporary() == shared->isTemporary() &&
                           own->hasSameIndices(*shared);
    if (unchanged) replaceMeta(own, shared);
}

// Takes over `index` on success. Every requirement is checked for the class and all its heirs
// before anything is changed, so a lack of room leaves no subclass half done.
void CKivMetaClassTable::addIndex(KivClassID classID, CKivIndex* index, bool inherit,
                                  int16_t room) {
    const CKivMetaClass* metaClass = requireClass(classID);
    if (index->fClassID == 0) index->fClassID = classID;
    KivRequire(metaClass->hasRoomFor(index, room));

    const CKivIndex* existing = metaClass->getIndex(index);
    // The pattern for the heirs. If the class already has a fitting index, they get that one and
    // not the narrower one just asked for.
    CKivIndex inherited(existing != nullptr ? *existing : *index);
    inherited.completeOrder();
    inherited.fShareCount = 1;

    std::vector<KivClassID> heirs;
    if (inherit) heirs = getSubclassIDs(classID);
    // Subclasses that already have the index are left out, so they are neither given a second one
    // nor counted again.
    std::erase_if(heirs, [&](KivClassID id) { return getByID(id)->getIndex(&inherited); });
    for (const KivClassID heir : heirs) KivRequire(getByID(heir)->hasRoomFor(&inherited, room));

    // Nothing to add anywhere, but the descriptor was handed over and has to be disposed of.
    if (existing != nullptr && heirs.empty()) {
        delete index;
        return;
    }
    // The class itself comes last, so that `index` is the caller's for as long as this can fail.
    CKivMetaClass* owner = getChangeable(classID);
    for (const KivClassID heir : heirs) getChangeable(heir)->addIndex(new CKivIndex(inherited));
    owner->addIndex(index);
    // Looked up again, because addIndex may have deleted `index` in favour of an existing one.
    // Three new heirs raise its share count by 3.
    CKivIndex* definition = owner->getIndex(&inherited);
    definition->fShareCount = static_cast<int16_t>(definition->fShareCount + heirs.size());
}

void CKivMetaClassTable::countSharer(KivClassID classID, const CKivIndex* pattern) {
    const CKivMetaClass* metaClass = getByID(classID);
    // Tested before getChangeable, so that a class without the index is not cloned for nothing.
    if (metaClass == nullptr || metaClass->getIndex(pattern) == nullptr) return;
    ++getChangeable(classID)->getIndex(pattern)->fShareCount;
}

void CKivMetaClassTable::removeIndex(KivClassID classID, const CKivIndex* pattern, bool inherit) {
    // The pattern may be a descriptor that is about to go.
    const CKivIndex wanted(*pattern);
    if (requireClass(classID)->getIndex(&wanted) == nullptr) return;
    CKivMetaClass* owner = getChangeable(classID);
    CKivIndex* index = owner->getIndex(&wanted);

    if (inherit) {
        for (const KivClassID heir : getSubclassIDs(classID)) {
            if (getByID(heir)->getIndex(index) == nullptr) continue;
            // Not inherited further, because the list already contains the indirect subclasses.
            removeIndex(heir, index, false);
            --index->fShareCount;
        }
    }
    // With a count of 4 and three heirs removed, 1 is left and the descriptor goes. If the heirs
    // keep theirs, it stays in the list with no defining class, so a pattern that names one no
    // longer fits it.
    if (index->fShareCount > 1) {
        index->fClassID = 0;
    } else {
        owner->removeIndex(index);
    }
    shareAgainIfUnchanged(classID);
}

void CKivMetaClassTable::removeIndexByID(KivClassID classID, KivTag tag, bool inherit,
                                         KivClassID indexClassID) {
    const CKivMetaClass* metaClass = requireClass(classID);
    // Without any index on this tag there is nothing to remove, so no index class has to be worked
    // out.
    if (metaClass->getIndex(tag, 0) == nullptr) return;
    if (indexClassID == 0) indexClassID = CKivIndexID::GetIDByDBNClassIDNTag(nullptr, classID, tag);
    if (const CKivIndex* index = metaClass->getIndex(tag, indexClassID)) {
        removeIndex(classID, index, inherit);
    }
}

void CKivMetaClassTable::removeIndexByDBNClassIDNTag(const CKivDatabase* database,
                                                     KivClassID classID, KivTag tag, bool inherit) {
    if (requireClass(classID)->getIndex(tag, 0) == nullptr) return;
    removeIndexByID(classID, tag, inherit,
                    CKivIndexID::GetIDByDBNClassIDNTag(database, classID, tag));
}

// As a collection

void CKivMetaClassTable::setCount(int32_t count) {
    // Runs only when the table shrinks. The cache is asked before the entries and would otherwise
    // go on finding metaclasses that have been dropped.
    for (int32_t dropped = count; dropped < getCount(); ++dropped) {
        if (const CKivMetaClass* metaClass = fEntries[dropped].fMetaClass) {
            fCache.forgetObject(metaClass);
        }
    }
    fEntries.resize(static_cast<size_t>(count));
    fSortedCount = std::min(fSortedCount, count);
    chargeForEntries(fEntries.capacity());
}

int32_t CKivMetaClassTable::getEntryPosition(int32_t position, bool forward) const {
    // Backwards, position 0 of 5 entries is entry 4.
    return forward ? position : getCount() - position - 1;
}

void CKivMetaClassTable::getObject(TKivSwizzler<CKivPersistBase>& out, int32_t position) const {
    out.assign(fEntries[position].fMetaClass.get());
}

bool CKivMetaClassTable::getEntryValue(int32_t position, KivTag tag, KivBaseType type,
                                       void* out) const {
    const EKivMetaEntry& entry = fEntries[position];
    // What the entry itself cannot answer is passed on to its metaclass.
    return entry.getValue(tag, type, out) || entry.fMetaClass->getValue(tag, type, out);
}

void CKivMetaClassTable::updateEntry(int32_t position, const EKivEntry* entry) {
    const auto* source = static_cast<const EKivMetaEntry*>(entry);
    // The source gives up its metaclass below, so an update of an entry from itself would leave it
    // empty.
    if (source == &fEntries[position]) return;
    fEntries[position] = *source;
    // The reference moves to the new place, even though the source is const. The caller's entry is
    // empty afterwards.
    source->fMetaClass.reset();
}

void CKivMetaClassTable::cloneEntry(int32_t position, const EKivEntry* entry,
                                    const CKivPersist* /*object*/) {
    updateEntry(position, entry);
}

void CKivMetaClassTable::insertEntry(CKivDoDBVerb& /*verb*/, int32_t position,
                                     const EKivEntry* entry, const CKivPersist* /*object*/) {
    const int32_t following = getCount() - position;
    setCount(getCount() + 1);
    // The last entry moves first, so that none is overwritten before it has moved.
    if (following > 0) moveEntries(position, this, position + 1, following, kKivLastToFirst);
    // What lies behind the new entry no longer counts as sorted. Appending to 5 sorted entries
    // leaves all 5 sorted and the new one outside.
    fSortedCount = std::min(fSortedCount, position);
    if (entry == nullptr) return;
    updateEntry(position, entry);
    // Without this, an earlier registration of the class could still be answered from the cache.
    fCache.forgetObject(fEntries[position].fMetaClass);
}

void CKivMetaClassTable::insertObject(CKivDoDBVerb& verb, int32_t position,
                                      const CKivMetaClass* metaClass) {
    const EKivMetaEntry entry(metaClass);
    insertEntry(verb, position, &entry, nullptr);
}

void CKivMetaClassTable::insertObject(CKivDoDBVerb& /*verb*/, int32_t /*position*/,
                                      CKivPersist* /*object*/) {
    // The table holds metaclasses only; other objects are refused.
    KivFail(kKivOSErrorMessage);
}

void CKivMetaClassTable::reallyDeleteEntry(CKivDoDBVerb& /*verb*/, int32_t position) {
    const CKivPin pin(this);
    fCache.forgetObject(fEntries[position].fMetaClass);
    fEntries[position].fMetaClass.reset();
    const int32_t following = getCount() - position - 1;
    // Here the first entry moves first, as the gap lies in front. Deleting position 1 of 5 moves
    // entries 2 to 4 to positions 1 to 3.
    if (following > 0) moveEntries(position + 1, this, position, following, kKivFirstToLast);
    // Removing an entry leaves the others in order, so the sorted part just becomes one shorter.
    if (position < fSortedCount) --fSortedCount;
    setCount(getCount() - 1);
}
