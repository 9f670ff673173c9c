/*
 * Supplies a sample class for tests to store, and a fixture that keeps a database open in its own
 * temporary directory. Registration runs during static initialisation. Tests then add persons
 * through the fixture, commit or reopen, and look them up by key or through an ordered cursor.
 * Opens and commits that fail become exceptions, so a test need not check their answers. The
 * remaining helpers collect IDs from a cursor and purge or count the loaded part of a tree.
 */
#include "tests/support/TestDatabase.h"

#include <memory>
#include <stdexcept>

#include "kiv/indextrees/Inode.h"
#include "kiv/keys/TextKey.h"
#include "kiv/keys/TypeKey.h"
#include "kiv/metadata/RecordMember.h"
#include "kiv/metadata/StringMember.h"
#include "kiv/metadata/TypeMember.h"
#include "kiv/objectmodel/Recyclable.h"

namespace {

// The comma expression runs `Register` for its effect and yields true, which gives the initialiser
// a value.
[[maybe_unused]] const bool gRegistered = (Person::Register(), true);

TKivSwizzler<Person> FindPerson(const CKivDatabase& database, const TKivSwizzler<CKivKey>& key) {
    TKivSwizzler<Person> person;
    database.findObject(person, Person::kClassID, true, key);
    return person;
}

}  // namespace

Person::Person(int32_t age, const std::string& name, double score) : fAge(age), fScore(score) {
    // Copies at most 47 characters. The array starts zeroed, so a terminator always follows: a
    // name of 50 characters loses its last 3.
    name.copy(fName, kNameSize - 1);
}

void Person::Register() {
    // Makes repeated calls harmless, whichever static initialiser comes first.
    if (FMetaInited) return;
    RegisterClass("Person");
    CKivMetaClassBase::SortMetaClasses();
    CKivMetaClassBase::AddIndex(kClassID, kAgeTag);
    CKivMetaClassBase::AddIndex(kClassID, kNameTag);
}

CKivRecordMember* Person::CreateMetadata(CKivRecordMember* record, KivClassID classID) {
    // Each member ties a field's offset to its tag. The setters pass the same tags to `setValue`,
    // and `Register` names two of them for its indices.
    record = CKivRecordMember::Join(
        record, std::make_unique<CKivLongMember>(KivOffsetOf(&Person::fAge), kAgeTag, "Age"),
        std::make_unique<CKivStringMember>(KivOffsetOf(&Person::fName), kNameTag, "Name",
                                           kNameSize),
        std::make_unique<CKivDoubleMember>(KivOffsetOf(&Person::fScore), kScoreTag, "Score"));
    return CKivPersist::CreateMetadata(record, classID);
}

ScopedBudget::ScopedBudget(int32_t bytes)
    : fSize(CKivRecyclable::FCacheSize, bytes), fReserve(CKivRecyclable::FReserveSize, bytes / 4) {}

// The directory is declared before the database, so it exists when the file is opened and is
// removed only after the fixture has let go of the database. The two focus members start from the
// current budget.
ScratchDatabase::ScratchDatabase()
    : fDatabase(new CKivDatabase()),
      fCacheSize(CKivRecyclable::FCacheSize),
      fReserveSize(CKivRecyclable::FReserveSize) {
    open();
}

ScratchDatabase::~ScratchDatabase() {
    // Without its stream it is closed, and nothing but this fixture keeps it alive.
    fDatabase->setCloseAction(kKivCloseNoSelfReference);
    fDatabase->setAddDestination(nullptr);
    fDatabase->setStream(nullptr);
}

void ScratchDatabase::open(int32_t permission) const {
    const long code = fDatabase->open(CKivString(path().c_str()), permission, true);
    if (code != 0) throw std::runtime_error("open answered " + std::to_string(code));
}

void ScratchDatabase::commit(uint16_t flags) const {
    if (!fDatabase->commit(flags)) throw std::runtime_error("commit answered false");
}

void ScratchDatabase::reopen(int32_t permission) const {
    fDatabase->close();
    open(permission);
}

void ScratchDatabase::commitAndReopen() const {
    // If the commit fails it throws here, before the close, and the database stays open.
    commit();
    reopen();
}

TKivSwizzler<Person> ScratchDatabase::addPerson(int32_t age, const std::string& name,
                                                double score) const {
    return add<Person>(age, name, score);
}

TKivSwizzler<Person> ScratchDatabase::findByAge(int32_t age) const {
    return FindPerson(*fDatabase, new TKivTypeKey<PKivLongType>(kAgeTag, age));
}

TKivSwizzler<Person> ScratchDatabase::findByName(const std::string& name) const {
    return FindPerson(*fDatabase, new TKivKey<PKivStringPtrType>(kNameTag, name.c_str()));
}

std::vector<KivObjectID> ScratchDatabase::idsBy(KivTag tag, KivClassID classID) const {
    const CKivOrder order{tag};
    TKivSwizzler<CKivIterator> cursor;
    fDatabase->getIterator(cursor, classID, true, nullptr, &order);
    return IDsOf(cursor);
}

// `more` ends the loop, not a null object, so a missing object in the middle does not cut the
// result short: 7, missing, 9 gives 7, 0, 9. The cursor is used up afterwards.
std::vector<KivObjectID> IDsOf(CKivIterator* cursor) {
    std::vector<KivObjectID> ids;
    TKivSwizzler<CKivPersist> object;
    for (cursor->currentObject(object); cursor->more(); cursor->nextObject(object)) {
        ids.push_back(object != nullptr ? object->getID() : 0);
    }
    return ids;
}

bool PurgeTree(const EKivHead& head, KivDesperation desperation) {
    // Both settings are static members shared by all recycling, so they are changed only for this
    // scope.
    const TKivFocus<KivDesperation> level(CKivRecyclable::FRecycleDesperation, desperation);
    const TKivFocus<int64_t> goal(CKivRecyclable::FRecycleGoal, -1);
    int32_t budget = INT32_MAX;
    return head.purge(&budget);
}

// Counts by recursion and looks only at children already in memory, so counting loads nothing. A
// branch with three entries, of which two are loaded leaves, gives 2; a branch without loaded
// children gives 0.
int LoadedLeaves(const CKivCollection& node) {
    if (node.isLeaf()) return 1;
    int count = 0;
    const auto& branch = static_cast<const CKivInode&>(node);
    for (int32_t i = 0; i < branch.getCount(); ++i) {
        if (const CKivCollection* child = branch.entryAt(i).getLoadedNode()) {
            count += LoadedLeaves(*child);
        }
    }
    return count;
}
