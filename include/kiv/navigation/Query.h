#pragma once

#include <cstdint>
#include <span>

#include "kiv/database/Database.h"
#include "kiv/navigation/Select.h"
#include "kiv/navigation/SetValue.h"
#include "kiv/objectmodel/IDSwizzler.h"
#include "kiv/objectmodel/PersistClass.h"

inline constexpr KivClassID kKivQueryID = static_cast<KivClassID>(0x88000009);

/// A selection together with up to four lists of its results, each in an order of its own. Added to
/// a database it is stored with its lists. They are snapshots: only `execute` brings them up to
/// date.
///
///     TKivSwizzler<CKivQuery> query = new CKivQuery(Person::kClassID, true, key, nullptr);
///     database->addObject(query);
///     query->addList(kNameTag);
///     TKivSwizzler<CKivIterator> progress;
///     do query->execute(database, progress, 1000);
///     while (progress);
class CKivQuery : public TKivPersistClass<CKivQuery, CKivPersist, kKivQueryID> {
public:
    static constexpr int16_t kMaxLists = 4;

    /// A null `select` stands for every persistent object. The key is shared. The order is not
    /// kept, since each list has its own. With `useCounts`, being in a stored list counts as a use
    /// of an object; a query that is read from a file always counts.
    explicit CKivQuery(const CKivSelect* select = nullptr, bool useCounts = true);
    CKivQuery(KivClassID classID, bool includeSubclasses, CKivKey* key, const CKivOrder* order,
              bool useCounts = true);

    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID);

    // The lists. Each is known by its node class and its order, or the first tag of that.

    int16_t getListCount() const { return fCount; }

    /// `position` must be below the list count.
    const EKivSet& getList(int16_t position) const;

    /// Adds an empty list. Its node class is the one that suits the first tag, or `nodeClassID` if
    /// the tag's type is not known. A fifth list fails with "OS Error!".
    void addList(KivTag sortTag, KivClassID nodeClassID = 0);
    void addList(const CKivOrder* order, KivClassID nodeClassID);

    /// The same, looking the tag up in the classes of `database`, or of the query's own for null.
    void addList(const CKivOrder* order, CKivDatabase* database = nullptr);

    /// Deletes the first such list, and answers whether there was one. Later lists move down.
    bool deleteList(KivClassID nodeClassID, const CKivOrder* order);
    bool deleteList(KivClassID nodeClassID, KivTag sortTag);

    /// The position of the first such list, or -1. Here the null tag matches any order.
    int16_t getListOffset(KivClassID nodeClassID, const CKivOrder* order) const;
    int16_t getListOffset(KivClassID nodeClassID, KivTag sortTag) const;

    /// `EKivSet::doUntilSet` on the first such list; 0 if there is none.
    uint32_t doUntilList(CKivSwizzler& result, KivClassID nodeClassID, const CKivOrder* order,
                         KivEntryVisitor callback, void* data) const;
    uint32_t doUntilList(CKivSwizzler& result, KivClassID nodeClassID, KivTag sortTag,
                         KivEntryVisitor callback, void* data) const;

    /// Says whether being in a stored list counts as a use. It does not change the counts.
    void setUseCounts(bool useCounts) {
        for (EKivSet& list : fLists) list.setUseCounts(useCounts);
    }

    /// Adds `object` to every list, whether or not the selection admits it. Fails with "OS Error!",
    /// and adds it nowhere, where a list cannot name it by its ID (`EKivSet::canAdmit`).
    void addObject(CKivPersist* object);

    // Running

    /// Adds up to `batchSize` objects of the selection to every list. An empty `progress` starts a
    /// new run with empty lists. It comes back holding a cursor to pass in for the next batch, or
    /// empty once the run is complete. `database` is searched only if the query has neither a
    /// target nor a database of its own. A run that fails, as for an object that a list cannot
    /// name, leaves the lists empty.
    ///
    /// When memory runs short, running a stored query may commit its database.
    void execute(CKivDatabase* database, TKivSwizzler<CKivIterator>& progress,
                 uint32_t batchSize = kKivAllObjects);

    /// Empties the lists.
    void reset();

    // Iterating

    /// A cursor over one list. For a position that has none, a cursor that yields nothing.
    void getIterator(TKivSwizzler<CKivIterator>& out, int16_t position, CKivKey* key,
                     bool ascending = true, int32_t callerValue = kKivNoCallerValue) const;

    /// A cursor over the first list whose order serves `key`, or else over the first list. Empty
    /// if the query has no lists.
    void getIterator(TKivSwizzler<CKivIterator>& out, CKivKey* key = nullptr, bool ascending = true,
                     int32_t callerValue = kKivNoCallerValue) const;

    // The selection and where it is run

    const CKivSelect& getSelect() const { return fSelect; }

    /// Replaces the key, which may be null, and empties the lists.
    void setKey(CKivKey* key);
    void setObjClassID(KivClassID classID);

    /// Names the database to search; null stands for the query's own.
    void setTargetDatabase(CKivDatabase* database);
    void setTargetLocation(CKivContainerLocation* location);

    /// The database to search, which is opened if need be. Null if the query has none.
    CKivDatabase* getTargetDatabase() const;

    /// Stores a flag that is set while the query changes its ID, and answers what it was.
    bool setLocked(bool locked);

    // The life of a persistent object, in which the lists take part

    void setID(KivObjectID id) override;
    void add(CKivDatabase* database) override;
    void remove(CKivDatabase* database) override;
    bool commit(CKivContainerStream* stream, bool force, bool compact, bool deep) override;
    bool revert(CKivDatabase* database) override;
    void update(const CKivPersist* source) override;
    bool purge(CKivSwizzler& holder, int32_t* budget) const override;
    uint32_t doUntil(CKivSwizzler& out, KivObjectVisitor visitor, void* data, bool load,
                     int32_t callerValue) override;

private:
    void IKivQuery(const CKivSelect* select, bool useCounts);

    EKivSet makeList() { return {this, kKivPersistID, kKivIDListClassID, kKivNullTag}; }
    std::span<EKivSet> listsInUse();
    EKivSet& claimList(KivClassID nodeClassID);
    bool deleteListAt(int16_t position);
    int16_t findListByTag(KivClassID nodeClassID, KivTag sortTag) const;
    int16_t findListServing(CKivKey* key) const;
    uint32_t doUntilListAt(CKivSwizzler& result, int16_t position, KivEntryVisitor callback,
                           void* data) const;

    bool fLocked = false;
    int16_t fCount = 0;
    CKivSelect fSelect;
    /// The location of the database to search, if that is not the query's own.
    CKivIDSwizzler fTarget{this};
    EKivSet fLists[kMaxLists] = {makeList(), makeList(), makeList(), makeList()};
};
