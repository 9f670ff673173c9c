// Export, import and clone.

#include <unordered_map>
#include <unordered_set>

#include "kiv/database/Database.h"
#include "kiv/indextrees/IDKey.h"
#include "kiv/metadata/Member.h"
#include "kiv/navigation/Iterator.h"
#include "kiv/navigation/Set.h"
#include "kiv/storage/Filter.h"

namespace {

// What every filter is handed with each object. Their meaning is the filter's.
constexpr uint32_t kFilterMask = 0xFFFFFFFF;
constexpr uint32_t kFilterOptions = 7;

void OpenFilter(CKivFilter* filter, int32_t permission) {
    if (!filter->isOpen()) filter->open(permission);
}

void ExportObject(CKivFilter* filter, CKivPersist* object) {
    try {
        filter->writeObjectSafely(object, kFilterMask, kFilterOptions);
    } catch (long) {
        if (!filter->continuesOnFailure()) throw;
    }
}

template <class Action>
void ForEachObject(CKivIterator& cursor, Action action) {
    TKivSwizzler<CKivPersist> object;
    for (cursor.currentObject(object); cursor.more(); cursor.nextObject(object)) {
        if (object != nullptr) action(object.get());
    }
}

/// Writes objects after all that they are related to.
class SubtreeExport {
public:
    /// Without `visited` an object is written for every path that reaches it without a cycle.
    SubtreeExport(CKivFilter* filter, CKivSet* visited) : fFilter(filter), fVisited(visited) {}

    void write(CKivPersist* object) {
        if (fVisited != nullptr ? !visit(object) : !fPath.insert(object).second) return;
        for (uint32_t position = 0;; ++position) {
            uint32_t remaining = position;
            const KivTag tag = object->getTag(remaining);
            if (tag == kKivNullTag) break;
            if (object->getTagType(tag) == kKivSetType) writeRelatives(object, tag);
        }
        ExportObject(fFilter, object);
        fPath.erase(object);
    }

private:
    void writeRelatives(CKivPersist* object, KivTag tag) {
        TKivSwizzler<CKivIterator> cursor;
        object->getIterator(cursor, tag);
        if (cursor != nullptr) ForEachObject(*cursor, [&](CKivPersist* each) { write(each); });
    }

    /// Answers whether this is the first visit.
    bool visit(CKivPersist* object) {
        // The set holds IDs, which tell objects apart within one database only.
        if (fHome == nullptr) {
            fHome = fVisited->isPermanent() ? fVisited->getDatabase() : object->getDatabase();
        }
        if (fHome == nullptr || object->getDatabase() != fHome) {
            return fOutsiders.try_emplace(object, object).second;
        }
        TKivLocalKey<CKivIDKey> key(object->getID());
        if (fVisited->getSet().hasMatchingEntry(&key)) return false;
        fVisited->getSet().addToSet(object);
        return true;
    }

    CKivFilter* fFilter;
    CKivSet* fVisited;
    const CKivDatabase* fHome = nullptr;
    /// Held, so that they keep their addresses.
    std::unordered_map<const CKivPersist*, TKivSwizzler<CKivPersist>> fOutsiders;
    std::unordered_set<const CKivPersist*> fPath;
};

/// Whether a field of the object names other objects by their IDs.
bool HoldsReferences(CKivPersist* object) {
    for (uint32_t position = 0;; ++position) {
        uint32_t remaining = position;
        const KivTag tag = object->getTag(remaining);
        if (tag == kKivNullTag) return false;
        const KivDataType type = object->getTagDataType(tag);
        const bool isStoredRelation = type == kKivIDSwizzlerDataType || type == kKivSetDataType;
        if (isStoredRelation && object->getRelativeCount(tag) > 0) return true;
    }
}

void CopyObject(CKivPersist* source, CKivDatabase* target, bool isFromOldFile) {
    TKivSwizzler<CKivPersist> copy;
    source->getAnother(copy);
    KivRequire(copy != nullptr);
    // An object of an old file may keep its class in a field, which adding needs.
    CKivMember* classField = isFromOldFile ? source->getMemberByTag(pKivClassIDType) : nullptr;
    if (classField != nullptr) classField->update(copy.get(), copy, source);
    // Stored before it is filled, so that its blobs and sets are made in the target's file.
    copy->setID(source->getID());
    target->addObject(copy);
    KivRequire(copy->isPermanent());
    copy->update(source);
}

}  // namespace

void CKivDatabaseBase::exportObjects(CKivFilter* filter, CKivIterator* cursor) {
    OpenFilter(filter, kKivWritePermission);
    TKivSwizzler<CKivIterator> everything;
    if (cursor == nullptr) createIterator(everything, kKivPersistID);
    const CKivHold hold(cursor);
    ForEachObject(cursor != nullptr ? *cursor : *everything,
                  [&](CKivPersist* object) { ExportObject(filter, object); });
    filter->close();
}

void CKivDatabaseBase::exportSubtree(CKivFilter* filter, CKivPersist* object, uint32_t value,
                                     bool repeat) {
    OpenFilter(filter, kKivWritePermission);
    if (repeat) {
        DoExportSubtree(filter, object, value, nullptr);
    } else {
        CKivDatabase* home = object->getDatabase();
        const CKivBulkFocus bulk(home);
        const TKivSwizzler<CKivSet> visited = new CKivSet();
        // Giving a use back would delete the objects that have no other.
        visited->getSet().setUseCounts(false);
        const TKivScopeExit takeBack([&] { visited->removeObject(home); });
        if (home != nullptr) home->addObject(visited, false, home);
        DoExportSubtree(filter, object, value, visited);
    }
    filter->close();
}

void CKivDatabaseBase::DoExportSubtree(CKivFilter* filter, CKivPersist* object, uint32_t /*value*/,
                                       CKivSet* visited) {
    const CKivHold hold(object);
    SubtreeExport(filter, visited).write(object);
}

void CKivDatabaseBase::importObjects(CKivFilter* filter, int32_t value) {
    const CKivBulkFocus bulk(this);
    OpenFilter(filter, kKivReadPermission);
    const TKivScopeExit close([&] { filter->close(); });
    // A filter that was opened for writing as well would write its lists over what it reads.
    filter->startReading();
    for (;;) {
        TKivSwizzler<CKivPersist> object;
        filter->readNextObject(object, self(), value, kFilterMask, kFilterOptions);
        if (object == nullptr) break;
        CKivRequestState::AdmitImported(*this, object);
        addObject(object, true);
        if (!object->isPermanent()) KivFail(kKivOutOfMemoryMessage);
    }
}

void CKivRequestState::AdmitImported(CKivDatabaseBase& database, CKivPersist* object) {
    // References and set entries hold IDs, so an object keeps the ID that its relatives knew it
    // by, or may bring no relatives along.
    const KivObjectID id = object->getID();
    if (id == 0) return KivRequire(!HoldsReferences(object));
    ClaimID(database, object);
}

void CKivDatabaseBase::clone(CKivDatabase* target, TKivSwizzler<CKivIterator>& cursor,
                             uint32_t count) {
    KivRequire(target != nullptr && target != self());
    const CKivBulkFocus bulk(target);
    if (target->fFile.getNextID() < fFile.getNextID()) {
        target->fFile.setNextID(fFile.getNextID());
        target->fFile.setHeaderDirty(true);
    }
    const bool isOldFile = fFile.getFormatVersion() < kKivCurrentFormat;
    if (cursor == nullptr) createIterator(cursor, isOldFile ? kKivOldPersistID : kKivPersistID);

    TKivSwizzler<CKivPersist> object;
    for (cursor->currentObject(object); cursor->more(); cursor->nextObject(object)) {
        if (count-- == 0) return;
        if (object == nullptr) continue;
        if (object->getDatabase() == self()) {
            CopyObject(object, target, isOldFile);
        } else {
            target->addXDBLink(object);
        }
    }
    // A walk whose tree went, as it does when this database reverts, stopped short, and some of
    // what it copied may be gone from here.
    if (cursor->hasLostTree()) KivFail(kKivOSErrorMessage);
    cursor.reset();
    target->commit();
}
