#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kiv/database/Database.h"
#include "kiv/metadata/TypeCodes.h"
#include "kiv/navigation/Iterator.h"
#include "kiv/objectmodel/PersistClass.h"
#include "tests/support/ScratchDirectory.h"

inline constexpr KivTag kAgeTag = KivFourCharCode("age ");
inline constexpr KivTag kNameTag = KivFourCharCode("name");
inline constexpr KivTag kScoreTag = KivFourCharCode("scor");

/// A small class with indices on age and on name, and none on score. It is registered before any
/// test runs.
class Person : public TKivPersistClass<Person, CKivPersist, 50> {
public:
    static constexpr int16_t kNameSize = 48;

    explicit Person(int32_t age = 0, const std::string& name = "", double score = 0);

    /// Registers the class and its indices, once. A static initialiser that derives from it calls
    /// this first.
    static void Register();
    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID);

    int32_t age() const { return fAge; }
    std::string name() const { return fName; }
    double score() const { return fScore; }

    void setAge(int32_t age) { setValue(kAgeTag, kKivLongType, &age); }
    void setName(const std::string& name) { setValue(kNameTag, kKivStringType, name.c_str()); }
    void setScore(double score) { setValue(kScoreTag, kKivDoubleType, &score); }

private:
    int32_t fAge;
    char fName[kNameSize] = {};
    double fScore;
};

/// Gives the object cache another size for the length of a scope, with a quarter as the reserve.
class ScopedBudget {
public:
    explicit ScopedBudget(int32_t bytes);

private:
    TKivFocus<int32_t> fSize;
    TKivFocus<int32_t> fReserve;
};

/// A new database in a directory of its own, open for writing. It knows the classes that were
/// registered when it was made or last closed. At its end the memory budget is as it was.
class ScratchDatabase {
public:
    ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;
    ~ScratchDatabase();

    CKivDatabase* get() const { return fDatabase; }
    CKivDatabase* operator->() const { return fDatabase; }
    operator CKivDatabase*() const { return fDatabase; }

    const ScratchDirectory& directory() const { return fDirectory; }
    std::string path() const { return fDirectory.file("test.kiv"); }

    /// Opens the closed database, and throws unless that answers 0.
    void open(int32_t permission = kKivReadWritePermission) const;

    /// Throws if the commit answers false.
    void commit(uint16_t flags = kKivCommitChanges) const;

    /// Closes without a commit, and opens again.
    void reopen(int32_t permission = kKivReadWritePermission) const;
    void commitAndReopen() const;

    TKivSwizzler<Person> addPerson(int32_t age, const std::string& name = "",
                                   double score = 0) const;

    /// Makes an object and adds it.
    template <class T, class... Arguments>
    TKivSwizzler<T> add(Arguments&&... arguments) const {
        TKivSwizzler<T> object = new T(static_cast<Arguments&&>(arguments)...);
        fDatabase->addObject(object);
        return object;
    }

    /// Empty when there is no such object.
    template <class T = Person>
    TKivSwizzler<T> find(KivObjectID id) const {
        TKivSwizzler<T> object;
        CKivPersist::FindByID(object, fDatabase, T::kClassID, id);
        return object;
    }

    TKivSwizzler<Person> findByAge(int32_t age) const;
    TKivSwizzler<Person> findByName(const std::string& name) const;

    /// The IDs of a class and its subclasses, in the order of a field.
    std::vector<KivObjectID> idsBy(KivTag tag, KivClassID classID = Person::kClassID) const;

private:
    ScratchDirectory fDirectory;
    TKivSwizzler<CKivDatabase> fDatabase;
    TKivFocus<int32_t> fCacheSize;
    TKivFocus<int32_t> fReserveSize;
};

/// How many leaves of the tree below `node` are loaded, counting `node` itself if it is one.
int LoadedLeaves(const CKivCollection& node);

/// Drops all that a recycling pass at `desperation` may drop of the tree under `head`, with no goal
/// to stop at, and answers whether all of it went.
bool PurgeTree(const EKivHead& head, KivDesperation desperation);

/// The IDs that `cursor` yields from its current object on; 0 stands for one that is missing.
std::vector<KivObjectID> IDsOf(CKivIterator* cursor);
