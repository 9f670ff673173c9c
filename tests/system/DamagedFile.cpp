/*
 * Writes arbitrary bytes as a database file and puts the engine through opening, walking, changing
 * and closing it. Each part runs as a stage that turns a thrown int or long into a recorded ending
 * and can capture what was printed. The walk needs a successful open and the change needs a walk
 * that returned, but the close is tried in every case. Meanwhile the wrapped file calls check
 * paths against one shared directory name, which is set only after the input file is written. The
 * seed maker builds a sound file of the same schema for callers to cut short.
 */
#include "tests/system/DamagedFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <string>

#include "kiv/keys/TypeKey.h"
#include "kiv/metadata/RecordMember.h"
#include "tests/support/TestDatabase.h"
#include "tests/system/Schema.h"

namespace {

[[maybe_unused]] const bool gRegistered = (RegisterSchema(), true);

/// The directory that file calls are confined to; empty while nothing is confined.
std::string gConfinedTo;

/// A stored location can name any path, so only paths below the scratch directory pass.
bool IsAllowed(const char* path) {
    if (gConfinedTo.empty()) return true;
    const std::string name = path != nullptr ? path : "";
    // The slash belongs to the compared prefix: confined to /tmp/a, the path /tmp/a/x passes, but
    // /tmp/ab/x and /tmp/a itself do not. A null path was turned into an empty name, which fails
    // here too.
    return name.compare(0, gConfinedTo.size() + 1, gConfinedTo + "/") == 0 &&
           name.find("/..") == std::string::npos;
}

}  // namespace

extern "C" {
// With the GNU linker's wrap option, calls to open64 arrive at __wrap_open64, and the __real_ name
// reaches the library's own function. The same holds for the other three pairs.
int __real_open64(const char* path, int flags, ...);
int __real_unlink(const char* path);
int __real_rename(const char* from, const char* to);
int __real_stat64(const char* path, struct stat64* status);

int __wrap_open64(const char* path, int flags, ...) {
    mode_t mode = 0;
    // The mode is read only when O_CREAT is set, because fetching a variable argument that was not
    // passed is undefined behaviour. Without the flag it stays zero.
    if ((flags & O_CREAT) != 0) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    if (!IsAllowed(path)) {
        errno = EACCES;
        return -1;
    }
    return __real_open64(path, flags, mode);
}

int __wrap_unlink(const char* path) {
    if (!IsAllowed(path)) {
        errno = EACCES;
        return -1;
    }
    return __real_unlink(path);
}

int __wrap_rename(const char* from, const char* to) {
    // Both names are checked, so a rename can neither carry a file out of the directory nor bring
    // one in.
    if (!IsAllowed(from) || !IsAllowed(to)) {
        errno = EACCES;
        return -1;
    }
    return __real_rename(from, to);
}

int __wrap_stat64(const char* path, struct stat64* status) {
    if (!IsAllowed(path)) {
        // A refused path looks absent here, while the other three calls report that access is
        // denied.
        errno = ENOENT;
        return -1;
    }
    return __real_stat64(path, status);
}
}

namespace {

constexpr int32_t kBudget = 256 * 1024;

/// Reads every scalar field through the class's members, and the others through the schema.
void ReadFields(CKivPersist* object) {
    for (const CKivMember* member = (*object->getMembers())->getFirstMember(); member != nullptr;
         member = member->getNext()) {
        const KivBaseType type = member->getBaseType();
        // This relies on the scalar types being consecutive from boolean to long double. Text,
        // blob and record members fall outside that range, and would not be bounded by the fixed
        // buffer below.
        if (type < kKivBooleanType || type > kKivLongDoubleType) continue;
        alignas(16) unsigned char value[32] = {};
        object->getValue(member->getTag(), type, value);
    }
    if (auto* root = dynamic_cast<Root*>(object)) {
        (void)root->note();
        (void)root->data();
        if (auto* leaf = dynamic_cast<Leaf*>(root)) (void)leaf->label();
    }
    if (auto* group = dynamic_cast<Group*>(object)) {
        TKivSwizzler<CKivIterator> cursor;
        group->picks().getIterator(cursor);
        (void)IDsOf(cursor);
        (void)group->getRelativeCount(kMembersTag);
        group->getIterator(cursor, kMembersTag);
        (void)IDsOf(cursor);
    }
}

int Walk(CKivDatabase* database) {
    int walked = 0;
    TKivSwizzler<CKivIterator> cursor;
    database->getIterator(cursor, kKivPersistID, true);
    TKivSwizzler<CKivPersist> object;
    // The count goes up with every step of the cursor, even where no object came back, so it tells
    // positions visited rather than objects read.
    for (cursor->currentObject(object); cursor->more(); cursor->nextObject(object), ++walked) {
        if (object) ReadFields(object);
    }
    const struct {
        KivClassID classID;
        KivTag tag;
    } orders[] = {{Root::kClassID, kRankTag},
                  {Middle::kClassID, kSizeTag},
                  {Leaf::kClassID, kLabelTag},
                  {Root::kClassID, kWeightTag}};
    for (const auto& order : orders) {
        const CKivOrder byTag{order.tag};
        database->getIterator(cursor, order.classID, true, nullptr, &byTag);
        (void)IDsOf(cursor);
        (void)database->getObjectCount(order.classID, false);
    }
    TKivSwizzler<Root> found;
    database->findObject(found, Root::kClassID, true,
                         new TKivTypeKey<PKivLongType>(kRankTag, 3, kKivGreater));
    return walked;
}

void Change(CKivDatabase* database) {
    TKivSwizzler<CKivPersist> found;
    database->findObject(found, Root::kClassID, true, nullptr);
    // A damaged catalogue may list any class as a subclass of Root.
    const TKivSwizzler<Root> first = dynamic_cast<Root*>(found.get());
    if (first) {
        first->setRank(first->rank() + 1);
        first->setData(std::string(300, 'x'));
    }
    TKivSwizzler<Group> group;
    database->findObject(group, Group::kClassID, false, nullptr);
    const TKivSwizzler<Leaf> leaf = new Leaf(7);
    leaf->setLabel("a label that is long enough to be cut in its index entry");
    database->addObject(leaf);
    if (group) group->picks().addToSet(leaf);
    // The object edited above is now removed, so a single commit has to settle a change followed
    // by a deletion, a new leaf and a changed set.
    if (found && found != leaf) database->removeObject(found);
    database->commit(kKivCommitAll);
}

/// Confines the file calls for the length of a scope.
class Confinement {
public:
    // The directory is a single global and the destructor clears it rather than restoring an
    // earlier one, so scopes must not be nested. A copy would lift the confinement when it died,
    // hence the deleted copying.
    explicit Confinement(const std::string& directory) { gConfinedTo = directory; }
    Confinement(const Confinement&) = delete;
    Confinement& operator=(const Confinement&) = delete;
    ~Confinement() { gConfinedTo.clear(); }
};

/// Runs one part of the exercise and, where `stages` is given, captures what it printed.
template <class Part>
bool RunStage(const char* name, Part part, std::vector<ExerciseStage>* stages) {
    using Ending = ExerciseStage::Ending;
    ExerciseStage stage{name, Ending::kReturned, 0, {}};
    if (stages != nullptr) testing::internal::CaptureStdout();
    try {
        part();
    } catch (int thrown) {
        stage.ending = Ending::kThrewInt;
        stage.thrownInt = thrown;
    } catch (long) {
        stage.ending = Ending::kThrewLong;
    }
    if (stages != nullptr) {
        // The capture ends after the handlers, so whatever was printed on the way to a throw is
        // included.
        stage.printed = testing::internal::GetCapturedStdout();
        stages->push_back(stage);
    }
    return stage.ending == Ending::kReturned;
}

}  // namespace

int ExerciseDamagedFile(const uint8_t* data, size_t size, std::vector<ExerciseStage>* stages) {
    const ScratchDatabase db;
    const ScopedBudget budget(kBudget);
    db->close();
    WriteFile(db.path(), Bytes(data, data + size));
    const Confinement confinement(db.directory().path());
    // This becomes a count only after both the walk and the change have returned. A change that
    // throws therefore gives -1, although the walk had already counted its objects.
    int walked = -1;
    bool opened = false;
    RunStage(
        "open",
        [&] {
            opened = db->open(CKivString(db.path().c_str()), kKivReadWritePermission, false) == 0;
        },
        stages);
    if (opened) {
        int objects = 0;
        if (RunStage(
                "walk", [&] { objects = Walk(db); }, stages) &&
            RunStage(
                "change", [&] { Change(db); }, stages)) {
            walked = objects;
        }
    }
    if (!RunStage(
            "close", [&] { db->close(); }, stages))
        walked = -1;
    return walked;
}

Bytes MakeSeedDatabase() {
    const ScratchDatabase db;
    const TKivSwizzler<Group> group = new Group;
    db->addObject(group);
    for (int32_t rank = 0; rank < 12; ++rank) {
        TKivSwizzler<Root> object;
        // Ranks 0, 3, 6 and 9 become plain roots, 1, 4, 7 and 10 middles, and 2, 5, 8 and 11
        // leaves.
        if (rank % 3 == 0) object = new Root(rank);
        if (rank % 3 == 1) object = new Middle(rank);
        if (rank % 3 == 2) object = new Leaf(rank);
        object->setNote("note " + std::to_string(rank));
        object->setData(std::string(static_cast<size_t>(rank * 40), static_cast<char>(rank)));
        object->setPartner(static_cast<KivObjectID>(rank));
        // Sizes fall as ranks rise, so a listing by size runs opposite to one by rank.
        if (auto* middle = dynamic_cast<Middle*>(object.get())) middle->setSize(100 - rank);
        if (auto* leaf = dynamic_cast<Leaf*>(object.get())) {
            leaf->setLabel("a label with a stem longer than an index entry holds " +
                           std::to_string(rank));
        }
        db->addObject(object);
        object->adopt(kGroupTag, group);
        if (rank % 2 == 0) group->picks().addToSet(object);
    }
    db->addIndex(Root::kClassID, kWeightTag);
    db.commit(kKivCommitAll);
    db->close();
    return ReadFile(db.path());
}
