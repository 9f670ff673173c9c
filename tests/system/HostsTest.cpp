// A file written on one host is the same bytes as one written on the other, apart from its
// database ID, and each host reads and changes the other's. One file of each host is kept beside
// this test.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tests/support/FileCheck.h"
#include "tests/support/TestDatabase.h"
#include "tests/system/EveryType.h"

namespace {

// Both tests loop over these names. A new entry must come from the same workload as
// WriteEveryType, since its bytes and its object IDs are compared with those of a file written
// here.
const char* const kHostFiles[] = {"x86-64.kiv", "powerpc.kiv"};

std::string HostFile(const char* name) {
    return std::string(KIV_HOSTS_DIRECTORY) + "/" + name;
}

// Works on its own copy and zeroes bytes 26 to 29, so that two files differing only there compare
// equal. Content shorter than 30 bytes comes back unchanged, which keeps the fill within the
// buffer.
Bytes WithoutDatabaseID(Bytes bytes) {
    if (bytes.size() >= kDatabaseIDOffset + kDatabaseIDSize) {
        std::fill_n(bytes.begin() + kDatabaseIDOffset, kDatabaseIDSize, 0);
    }
    return bytes;
}

TKivSwizzler<EveryType> Find(CKivDatabase* database, KivObjectID id) {
    TKivSwizzler<EveryType> object;
    CKivPersist::FindByID(object, database, EveryType::kClassID, id);
    return object;
}

/// Every object holds its values, and each index holds every object in the order of its field.
void ExpectContents(CKivDatabase* database, const EverySeeds& seeds) {
    // The loop below looks up expected IDs only, so an unexpected extra object has to show in the
    // count.
    ASSERT_EQ(database->getObjectCount(EveryType::kClassID), static_cast<int32_t>(seeds.size()));
    for (const auto& [id, seed] : seeds) {
        const TKivSwizzler<EveryType> object = Find(database, id);
        ASSERT_TRUE(object) << id;
        std::string difference;
        EXPECT_TRUE(object->holds(seed.first, seed.second, difference)) << id << ": " << difference;
    }
    using Before = std::function<bool(const EveryType&, const EveryType&)>;
    const struct {
        KivTag tag;
        Before before;
    } orders[] = {
        {KivFourCharCode("shrt"), [](auto& a, auto& b) { return a.fShort < b.fShort; }},
        {KivFourCharCode("wide"), [](auto& a, auto& b) { return a.fWide < b.fWide; }},
        {KivFourCharCode("flot"), [](auto& a, auto& b) { return a.fFloat < b.fFloat; }},
        {KivFourCharCode("ldbl"),
         [](auto& a, auto& b) {
             // The precision of long double depends on the platform. Values that differ only
             // beyond a double's precision count as equal here, so either order of them passes.
             return static_cast<double>(a.fLongDouble) < static_cast<double>(b.fLongDouble);
         }},
        {KivFourCharCode("guid"), [](auto& a, auto& b) { return a.fGuid < b.fGuid; }},
        {KivFourCharCode("text"),
         [](auto& a, auto& b) { return std::string(a.fNative) < std::string(b.fNative); }},
    };
    for (const auto& order : orders) {
        const CKivOrder byTag{order.tag};
        TKivSwizzler<CKivIterator> cursor;
        database->getIterator(cursor, EveryType::kClassID, false, nullptr, &byTag);
        std::vector<TKivSwizzler<EveryType>> objects;
        TKivSwizzler<EveryType> object;
        // Each call loads the object before more() is asked, so the body sees only objects the
        // cursor really reached, and an empty index adds none.
        for (cursor->currentObject(object); cursor->more(); cursor->nextObject(object)) {
            objects.push_back(object);
        }
        EXPECT_EQ(objects.size(), seeds.size()) << "order " << order.tag;
        for (size_t i = 1; i < objects.size(); ++i) {
            // Asks only that no object sorts before its predecessor, so ties pass in either order:
            // shorts 3, 3, 5 pass, while 5, 3 fails because 3 < 5.
            EXPECT_FALSE(order.before(*objects[i], *objects[i - 1]))
                << "order " << order.tag << " at " << objects[i]->getID();
        }
    }
}

TEST(Hosts, EveryHostWritesTheSameBytes) {
    const ScratchDirectory directory;
    WriteEveryType(directory.file("here.kiv"));
    const Bytes here = WithoutDatabaseID(ReadFile(directory.file("here.kiv")));
    for (const char* name : kHostFiles) {
        EXPECT_TRUE(WithoutDatabaseID(ReadFile(HostFile(name))) == here)
            << name << " differs from the file written here";
    }
}

TEST(Hosts, EachHostReadsAndChangesTheOthersFiles) {
    const ScratchDirectory directory;
    const EverySeeds written = WriteEveryType(directory.file("here.kiv"));
    for (const char* name : kHostFiles) {
        SCOPED_TRACE(name);
        const std::string path = directory.file(name);
        // The changes below go to a scratch copy, so the kept file stays as it was for later runs.
        WriteFile(path, ReadFile(HostFile(name)));
        // Each host's file starts from the workload's contents, so the edits made for one must not
        // carry over to the next.
        EverySeeds seeds = written;
        const TKivSwizzler<CKivDatabase> db = new CKivDatabase();
        ASSERT_EQ(db->open(CKivString(path.c_str()), kKivReadWritePermission, false), 0);
        ExpectContents(db, seeds);

        // The lowest ID is changed and the highest removed, so the workload must leave at least
        // two objects for these to be different ones. The changed object becomes its own partner.
        const KivObjectID changed = seeds.begin()->first;
        Find(db, changed)->fill(300, changed);
        seeds[changed] = {300, changed};
        db->removeObject(Find(db, seeds.rbegin()->first));
        seeds.erase(seeds.rbegin()->first);
        const TKivSwizzler<EveryType> added = new EveryType;
        added->fill(301, 0);
        db->addObject(added);
        seeds[added->getID()] = {301, 0};
        ASSERT_TRUE(db->commit(kKivCommitAll));
        db->close();

        // Opening again checks what the commit left in the file, this time with read permission
        // only.
        ASSERT_EQ(db->open(CKivString(path.c_str()), kKivReadPermission, false), 0);
        ExpectContents(db, seeds);
        db->close();
        db->setCloseAction(kKivCloseNoSelfReference);
        db->setStream(nullptr);
        const FileAudit audit = CheckFile(path);
        // The message is evaluated only when the expectation fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(audit.problems().empty()) << audit.problems().front();
    }
}

}  // namespace
