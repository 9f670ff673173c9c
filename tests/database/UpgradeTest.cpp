#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <filesystem>

#include "kiv/storage/FileLocation.h"
#include "tests/database/Diarist.h"
#include "tests/support/ExpectFailure.h"

namespace {

// Class IDs and tags as the old formats number them.
constexpr int32_t kOldRootClass = 1;
constexpr int32_t kOldIDIndex = 7;
constexpr int32_t kOldLongIndex = -7;
constexpr uint32_t kOldIDTag = 0x49442020;

constexpr uint32_t kLeaf = 0x8020;
constexpr uint32_t kRootLeaf = 0xC020;
constexpr uint32_t kRootBranch = 0x4020;

constexpr int32_t kPeople = 40;
constexpr int32_t kDiaristID = 500;
constexpr int32_t kNextID = 777;
constexpr char kDiary[] = "Dear diary";

// The people have the IDs 2, 4, 6 and so on, and the later ones are the younger.
int32_t IDOf(int32_t person) {
    return 2 * (person + 1);
}

int32_t AgeOf(int32_t person) {
    return 100 - person;
}

std::string NameOf(int32_t person) {
    return "person " + std::to_string(person);
}

/// Lays out a file of an old format: 40 people under a branch, with an index on their age, and one
/// object of a subclass that has a blob.
class OldFile {
public:
    explicit OldFile(uint32_t version, int32_t subclassID = Diarist::kClassID)
        : fVersion(version), fBytes(256) {
        const Marks people = putPeople();
        const Marks diarists = putDiarist();
        const uint32_t belowRoot = putList(Person::kClassID);
        const uint32_t belowPerson = putList(subclassID);

        const uint32_t catalogue = beginNode(kRootLeaf, 3);
        putClass(kOldRootClass, 0, belowRoot, 1);
        putIndex(kOldIDIndex, 0, kOldRootClass, kOldIDTag);
        putClass(Person::kClassID, kPeople, belowPerson, 2);
        putIndex(kOldIDIndex, people.byID, Person::kClassID, kOldIDTag);
        putIndex(kOldLongIndex, people.byAge, Person::kClassID, kAgeTag);
        putClass(subclassID, 1, 0, 1);
        putIndex(kOldIDIndex, diarists.byID, subclassID, kOldIDTag);
        fBytes.resize(catalogue + 4096);
        putHeader(catalogue);
    }

    const Bytes& bytes() const { return fBytes; }

    /// Where the second object-ID leaf begins.
    uint32_t lastLeaf() const { return fLastLeaf; }

private:
    struct Marks {
        uint32_t byID;
        uint32_t byAge;
    };

    void put(int width, uint64_t value) {
        for (int i = 0; i < width; ++i) fBytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }

    void putText(const std::string& text, size_t width) {
        fBytes.insert(fBytes.end(), text.begin(), text.end());
        fBytes.resize(fBytes.size() + width - text.size());
    }

    /// Leaves room behind the last record, and begins the next with its flags and version.
    uint32_t beginRecord(uint32_t flags) {
        fBytes.resize((fBytes.size() + 280) / 8 * 8);
        const auto mark = static_cast<uint32_t>(fBytes.size());
        put(2, flags);
        put(4, 1);
        return mark;
    }

    uint32_t beginNode(uint32_t flags, int32_t count) {
        const uint32_t mark = beginRecord(flags);
        put(2, count);
        return mark;
    }

    uint32_t putPerson(int32_t age, const std::string& name) {
        const uint32_t mark = beginRecord(kRootLeaf);
        put(4, age);
        putText(name, Person::kNameSize);
        put(8, std::bit_cast<uint64_t>(age / 4.0));
        return mark;
    }

    /// Two leaves and, since branches of these formats count no entries, nothing but their marks.
    template <class PutEntry>
    uint32_t putTree(PutEntry putEntry) {
        const uint32_t first = beginNode(kLeaf, 32);
        for (int32_t entry = 0; entry < 32; ++entry) putEntry(entry);
        fLastLeaf = beginNode(kLeaf, kPeople - 32);
        for (int32_t entry = 32; entry < kPeople; ++entry) putEntry(entry);
        const uint32_t root = beginNode(kRootBranch, 2);
        put(4, first);
        put(4, fLastLeaf);
        return root;
    }

    Marks putPeople() {
        std::vector<uint32_t> marks;
        for (int32_t i = 0; i < kPeople; ++i) marks.push_back(putPerson(AgeOf(i), NameOf(i)));
        const uint32_t byAge = putTree([this](int32_t entry) {
            put(4, IDOf(kPeople - 1 - entry));
            put(4, AgeOf(kPeople - 1 - entry));
        });
        const uint32_t byID = putTree([&](int32_t entry) {
            put(4, marks[entry]);
            put(4, IDOf(entry));
        });
        return {byID, byAge};
    }

    Marks putDiarist() {
        fBytes.resize((fBytes.size() + 280) / 8 * 8);
        const auto text = static_cast<uint32_t>(fBytes.size());
        putText(kDiary, sizeof kDiary);
        const uint32_t diarist = putPerson(7, "");
        put(4, text);
        put(4, sizeof kDiary);
        const uint32_t leaf = beginNode(kRootLeaf, 1);
        put(4, diarist);
        put(4, kDiaristID);
        return {leaf, 0};
    }

    uint32_t putList(int32_t subclassID) {
        const uint32_t mark = beginNode(kRootLeaf, 1);
        put(4, subclassID);
        return mark;
    }

    void putClass(int32_t classID, int32_t objects, uint32_t subclassList, int32_t indices) {
        put(1, 0);                         // temporary
        if (fVersion >= 0x501) put(8, 0);  // target and add locations
        put(1, subclassList != 0 ? 1 : 0);
        put(1, indices);
        put(4, classID);
        put(4, objects);
        put(4, subclassList);
        put(4, 0);  // locks
    }

    void putIndex(int32_t nodeClass, uint32_t mark, int32_t owner, uint32_t tag) {
        put(4, nodeClass);
        put(4, mark);
        if (fVersion >= 0x301) put(4, owner);
        put(4, tag);
    }

    void putHeader(uint32_t catalogue) {
        Bytes body = std::exchange(fBytes, {});
        for (const uint32_t word : {0U, 0U, catalogue, 3U, uint32_t{kNextID}}) put(4, word);
        put(4, fVersion == 0x301 ? 0x03010000 : fVersion);
        if (fVersion >= 0x500) {
            put(2, 4);       // mark size
            put(4, 0x1234);  // database ID
            put(2, 256);
            put(1, 0xFF);  // records have a version
            for (const int width : {8, 4, 4, 16}) put(2, width);
            put(4, 1);  // what sets store
            put(1, 0xFF);
            put(4, 1);
        }
        std::copy(fBytes.begin(), fBytes.end(), body.begin());
        fBytes = std::move(body);
    }

    uint32_t fVersion;
    Bytes fBytes;
    uint32_t fLastLeaf = 0;
};

class Upgrade : public testing::Test {
protected:
    ~Upgrade() noexcept override {}  // NOLINT(modernize-use-equals-default)

    static void SetUpTestSuite() { Diarist::Register(); }

    /// Leaves the database closed, on a file with these bytes.
    void install(const Bytes& bytes) {
        db->close();
        WriteFile(db.path(), bytes);
        db->setNotifyFunc(
            [](uint32_t event, const CKivDatabase*, void*, uintptr_t cookie) {
                reinterpret_cast<Upgrade*>(cookie)->events.push_back(event);
                return 0;
            },
            reinterpret_cast<uintptr_t>(this));
    }

    void expectUntouched(const Bytes& original) const {
        EXPECT_FALSE(db->isOpen());
        EXPECT_EQ(ReadFile(db.path()), original);
        EXPECT_FALSE(std::filesystem::exists(db.path() + ".old"));
    }

    bool hasTemporaryFile() const { return std::filesystem::exists(db.path() + ".tmp6"); }

    void expectEverything() const {
        EXPECT_EQ(db->getFormatVersion(), 0x600U);
        EXPECT_EQ(db->getObjectCount(), kPeople + 1);
        std::vector<KivObjectID> byAge = {kDiaristID};
        for (int32_t i = kPeople - 1; i >= 0; --i) {
            byAge.push_back(IDOf(i));
            const TKivSwizzler<Person> person = db.findByName(NameOf(i));
            ASSERT_TRUE(person) << i;
            EXPECT_EQ(person->getID(), IDOf(i));
            EXPECT_EQ(person->score(), AgeOf(i) / 4.0);
        }
        EXPECT_EQ(db.idsBy(kAgeTag), byAge);
        EXPECT_EQ(db.find<Diarist>(kDiaristID)->diary(), kDiary);
    }

    std::vector<uint32_t> events;
    const ScratchDatabase db;
};

TEST_F(Upgrade, EveryOlderVersionKeepsItsObjects) {
    for (const uint32_t version : {0x200, 0x300, 0x301, 0x400, 0x500, 0x501}) {
        SCOPED_TRACE(testing::Message() << std::hex << version);
        const OldFile old(version);
        install(old.bytes());
        events.clear();
        db->setCloseAction(kKivCloseNoSelfReference | kKivCloseCommit);
        ASSERT_EQ(db->open(kKivReadWritePermission), 0);
        EXPECT_EQ(db->getCloseAction(), kKivCloseNoSelfReference | kKivCloseCommit);
        EXPECT_EQ(events,
                  (std::vector{kKivNotifyUpgradeBegin, kKivNotifyUpgradeEnd, kKivNotifyOpened}));
        EXPECT_EQ(ReadFile(db.path() + ".old"), old.bytes());
        EXPECT_FALSE(hasTemporaryFile());
        expectEverything();

        db->close();
        EXPECT_FALSE(db->isOpen());
        db.open(kKivReadPermission);
        expectEverything();
        EXPECT_EQ(db->getUniqueID(), kNextID);
    }
}

TEST_F(Upgrade, AFileOpenedForReadingIsRefused) {
    const OldFile old(0x500);
    install(old.bytes());
    EXPECT_EQ(db->open(kKivReadPermission), kKivOldFormatError);
    expectUntouched(old.bytes());
}

TEST_F(Upgrade, ADamagedFileFailsAndStaysAsItWas) {
    const OldFile old(0x400);
    Bytes damaged = old.bytes();
    damaged[old.lastLeaf() + 6] = 33;  // its entry count
    install(damaged);
    EXPECT_KIV_FAILURE(db->open(kKivReadWritePermission), "OS Error!");
    expectUntouched(damaged);
    EXPECT_FALSE(hasTemporaryFile());

    install(old.bytes());
    db.open();
    expectEverything();
}

TEST_F(Upgrade, ObjectsOfAnUnknownClassAreNotLeftBehind) {
    const OldFile old(0x501, 798);
    install(old.bytes());
    EXPECT_EQ(db->open(kKivReadWritePermission), kKivOldFormatError);
    EXPECT_EQ(events, (std::vector{kKivNotifyUpgradeBegin, kKivNotifyUpgradeEnd}));
    expectUntouched(old.bytes());
    EXPECT_FALSE(hasTemporaryFile());
}

TEST_F(Upgrade, ALinkPassesOnTheCodeOfAFailedOpen) {
    const OldFile old(0x501, 798);
    install(old.bytes());
    const TKivSwizzler<CKivFileLocation> link = new CKivFileLocation(0, 0);
    link->setPathName(CKivString(db.path().c_str()));
    long code = 0;
    try {
        link->openTargetDatabase();
    } catch (long thrown) {
        code = thrown;
    }
    EXPECT_EQ(code, kKivOldFormatError);
    EXPECT_FALSE(db->isOpen());
}

TEST_F(Upgrade, TheOldFileStaysWhenItCannotBeMovedAside) {
    const OldFile old(0x500);
    install(old.bytes());
    std::filesystem::create_directories(db.path() + ".old/occupied");
    EXPECT_KIV_FAILURE(db->open(kKivReadWritePermission), "File rename failed!");
    EXPECT_EQ(ReadFile(db.path()), old.bytes());
}

TEST_F(Upgrade, APathWithoutRoomForTheSuffixIsRefused) {
    const OldFile old(0x500);
    db->close();
    for (const size_t length : {251, 254}) {
        const std::string path =
            db.directory().file(std::string(length - db.directory().path().size() - 1, 'p'));
        WriteFile(path, old.bytes());
        EXPECT_EQ(db->open(CKivString(path.c_str()), kKivReadWritePermission), kKivOldFormatError);
        EXPECT_EQ(ReadFile(path), old.bytes());
    }
}

}  // namespace
