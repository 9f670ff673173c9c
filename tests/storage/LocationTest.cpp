#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "database/DatabaseParts.h"
#include "kiv/Storage.h"
#include "kiv/metadata/IDSwizzlerMember.h"
#include "kiv/storage/ByteOrder.h"
#include "tests/support/ExpectFailure.h"
#include "tests/support/TestDatabase.h"

namespace {

constexpr KivTag kPlaceTag = KivFourCharCode("plac");

/// Refers to locations in both ways.
class Link : public TKivPersistClass<Link, CKivPersist, 302> {
public:
    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID) {
        record = CKivRecordMember::Join(
            record,
            std::make_unique<TKivContainerLocationSwizzlerMember>(KivOffsetOf(&Link::place),
                                                                  kPlaceTag, "Place"),
            std::make_unique<CKivIDSwizzlerMember>(KivOffsetOf(&Link::typed),
                                                   KivFourCharCode("type"), "Typed"));
        return CKivPersist::CreateMetadata(record, classID);
    }

    TKivOddIDSwizzler<CKivContainerLocation> place;
    TKivIDSwizzler<CKivContainerLocation> typed;
};

[[maybe_unused]] const CKivMetaClass* const gLinkClass = Link::RegisterClass("Link");

class ChoosingLocation : public CKivFileLocation {
public:
    using CKivFileLocation::chooseLocation;

    bool chooseLocation(CKivUnicode* message) override {
        messages.emplace_back(message->c_str());
        if (choice != nullptr) setTargetDatabase(choice);
        return false;
    }

    CKivDatabase* choice = nullptr;
    std::vector<std::u16string> messages;
};

TKivSwizzler<CKivFileLocation> At(const std::string& path) {
    const TKivSwizzler<CKivFileLocation> location = new CKivFileLocation;
    location->setPathName(CKivString(path.c_str()));
    return location;
}

KivObjectID Store(const CKivLocation* location, CKivDatabase* database) {
    TKivSwizzler<CKivLocation> stored;
    location->getLocalEquivalent(stored, database);
    return stored->getID();
}

std::string NameOf(const CKivLocation* location) {
    CKivString name;
    location->getName(name);
    return name.c_str();
}

}  // namespace

TEST(FileLocation, DerivesItsNativePathFromTheUniversalOne) {
    const struct {
        const char *universal, *native, *name;
    } cases[] = {
        {"file:///tmp/data.db", "\\tmp\\data.db", "data.db"},
        {"file://C:\\dir\\data.db", "C:\\dir\\data.db", "data.db"},
        {"FILE://x", "x", "x"},
        {"file:", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const TKivSwizzler<CKivFileLocation> location = At("earlier");
        location->setUniversalPath(CKivString(c.universal));
        EXPECT_STREQ(location->getFileSpec(), c.native);
        EXPECT_EQ(NameOf(location), c.name);
    }

    CKivUnicode universal;
    At("/tmp/data.db")->getUniversalPath(universal);
    EXPECT_TRUE(universal == u"file:///tmp/data.db");
    EXPECT_EQ(NameOf(At("/tmp/data.db")), "data.db");
}

TEST(FileLocation, EqualityIgnoresTheSeparatorAndAsksOnlyTheFirstForAnID) {
    const auto accepts = [](const CKivLocation* first, const CKivLocation* second) {
        return first->operator==(*second);
    };
    EXPECT_TRUE(accepts(At("/a/b"), At("\\a\\b")));
    EXPECT_FALSE(accepts(At("/a/b"), At("/a/B")));

    const TKivSwizzler<CKivFileLocation> expecting = At("/a/b");
    const int32_t id = 5;
    expecting->setValue(kKivTargetDatabaseIDTag, kKivLongType, &id);
    EXPECT_FALSE(accepts(expecting, At("/a/b")));
    EXPECT_TRUE(accepts(At("/a/b"), expecting));
    expecting->setMatchDatabaseID(false);
    EXPECT_TRUE(accepts(expecting, At("/a/b")));
}

TEST(FileLocation, IsStoredOnceUnderAnOddID) {
    const ScratchDatabase db;
    const TKivSwizzler<CKivFileLocation> location = At("/a/b");
    location->setType(0x01020304);
    location->setCloseAction(6);
    db->getUniqueID(3);
    EXPECT_EQ(Store(location, db), 5);
    EXPECT_EQ(db->getUniqueID(), 6);
    EXPECT_EQ(Store(At("/a/c"), db), 7);
    db.commitAndReopen();
    EXPECT_EQ(Store(location, db), 5);

    const Bytes file = ReadFile(db.path());
    const uint8_t* record = &file[db.find<CKivFileLocation>(5)->getMark()];
    EXPECT_EQ(Bytes(record + 6, record + 18), (Bytes{4, 3, 2, 1, 0xFF, 0, 6, 0, 0, 0, 0, 0}));
    EXPECT_STREQ(reinterpret_cast<const char*>(&file[KivLoadLittle<KivMark>(record + 18)]),
                 "file:///a/b");
    EXPECT_EQ(KivLoadLittle<int32_t>(record + 22), 12);
}

TEST(FileLocation, ARevertedPathIsDerivedAgainAndAnOverlongOneRefused) {
    const ScratchDatabase db;
    const KivObjectID id = Store(At("old"), db);
    db.commit();
    const TKivSwizzler<CKivFileLocation> held = db.find<CKivFileLocation>(id);
    held->setPathName(CKivString("new"));
    db->revert();
    bool consistent = true;
    held->getValue(kKivIsConsistentTag, kKivBooleanType, &consistent);
    EXPECT_FALSE(consistent);
    EXPECT_STREQ(db.find<CKivFileLocation>(id)->getFileSpec(), "old");

    const std::string overlong(7 + 255, 'x');
    db.find<CKivFileLocation>(id)->setValue(kKivPathnameTag, kKivStringType, overlong.c_str());
    db.commitAndReopen();
    EXPECT_KIV_FAILURE(db.find<CKivFileLocation>(id)->getFileSpec(), "OS Error!");
}

TEST(FileLocation, StoredOnesLeaveMemoryUnderTheBudget) {
    const ScratchDatabase db;
    for (int i = 0; i < 600; ++i) db->addObject(At(std::string(200, 'a') + std::to_string(i)));
    db.commitAndReopen();

    const ScopedBudget budget(256 << 10);
    const int32_t changed = CKivDatabaseParts::CommitOf(*db.get()).getChangedCount();
    EXPECT_EQ(Store(At(std::string(200, 'a') + "599"), db), 600);
    EXPECT_LE(CKivRecyclable::FCacheUsed, 256 << 10);
    EXPECT_EQ(CKivDatabaseParts::CommitOf(*db.get()).getChangedCount(), changed);
}

TEST(ContainerLocation, PermissionsShowTheirUpperHalfByTag) {
    const TKivSwizzler<CKivFileLocation> location = At("a");
    int16_t half = 0;
    location->getValue(kKivPermissionsTag, kKivShortType, &half);
    EXPECT_EQ(uint16_t(half), 0xC000);

    half = INT16_MIN;
    location->setValue(kKivPermissionsTag, kKivShortType, &half);
    EXPECT_EQ(location->getPermissions(), kKivReadPermission);
}

TEST(ContainerLocation, AStoredLinkOpensItsDatabaseAgain) {
    const ScratchDatabase db;
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(db.directory().path());
    std::filesystem::create_directory("sub");

    for (const std::string& path : {db.directory().file("absolute.kiv"), {"sub/relative.kiv"}}) {
        const TKivSwizzler<CKivFileLocation> location = At(path);
        EXPECT_EQ(location->getTargetDatabase(false), nullptr);
        const TKivSwizzler<CKivDatabase> other = location->openTargetDatabase();
        EXPECT_EQ(location->getTargetDatabaseID(), other->getID());
        other->addObject(TKivSwizzler<Person>(new Person(42)));
        other->commit();
        other->close();
        // From here on only the stored path leads to the file.
        other->setFileSpec("elsewhere");
        const KivObjectID id = Store(location, db);
        db.commitAndReopen();

        const TKivSwizzler<CKivFileLocation> link = db.find<CKivFileLocation>(id);
        TKivSwizzler<Person> person;
        link->getObject(person, Person::kClassID, 1, true);
        ASSERT_TRUE(person) << path;
        EXPECT_EQ(person->age(), 42);
        EXPECT_EQ(At(path)->getTargetDatabase(false), link->getTargetDatabase(false));
        link->getTargetDatabase(false)->close();
    }
    std::filesystem::current_path(home);
}

TEST(ContainerLocation, AFileThatIsOpenUnderAnotherIDGetsNoSecondDatabase) {
    const ScratchDatabase db;
    const TKivSwizzler<CKivFileLocation> location = At(db.path());
    const int32_t staleID = db->getID() ^ 1;
    location->setValue(kKivTargetDatabaseIDTag, kKivLongType, &staleID);
    EXPECT_EQ(location->openTargetDatabase(), db.get());
}

TEST(ContainerLocation, AnUnexpectedIDIsPutToTheChooser) {
    const ScratchDatabase chosen;
    const struct {
        bool match, prompt, chooses;
    } cases[] = {{false, true, true}, {true, false, true}, {true, true, false}, {true, true, true}};
    for (const auto& c : cases) {
        const ScratchDatabase db;
        db.commit();
        db->close();
        db->setID(db->getID() ^ 1);

        const TKivSwizzler<ChoosingLocation> location = new ChoosingLocation;
        location->setPathName(CKivString(db.path().c_str()));
        location->setMatchDatabaseID(c.match);
        location->setPromptOnMismatch(c.prompt);
        location->choice = c.chooses ? chosen.get() : nullptr;

        const bool asked = c.match && c.prompt;
        const CKivDatabase* settled = asked ? location->choice : nullptr;
        EXPECT_EQ(location->openTargetDatabase(), c.match ? settled : db.get());
        EXPECT_TRUE(location->messages ==
                    std::vector<std::u16string>(
                        asked, u"test.kiv has an incorrect database ID. Please choose another."));
    }
}

TEST(LocationReference, NamesTheDatabaseOfAForeignObject) {
    const ScratchDatabase db;
    const ScratchDatabase other;
    TKivSwizzler<Link> link = db.add<Link>();
    const KivObjectID id = link->getID();
    CKivMember* member = link->getMemberByTag(kPlaceTag);

    member->fill(link, link, other.addPerson(1));
    const KivObjectID placeID = link->place.getID();
    EXPECT_EQ(placeID % 2, 1);
    db.commitAndReopen();

    link = db.find<Link>(id);
    EXPECT_FALSE(link->place.isBound());
    EXPECT_EQ(link->place.getObject(static_cast<CKivDatabase*>(nullptr)), nullptr);
    EXPECT_EQ(link->place.getObject(link.get())->openTargetDatabase(), other.get());

    uintptr_t word = 0;
    link->getValue(kPlaceTag, kKivOddIDSwizzlerType, &word);
    EXPECT_EQ(word, reinterpret_cast<uintptr_t>(link->place.getObject(db.get())));
    link->place.purge();
    link->getValue(kPlaceTag, kKivOddIDSwizzlerType, &word);
    EXPECT_EQ(word, uintptr_t(placeID));

    member->fill(link, link, db.addPerson(2));
    EXPECT_TRUE(!link->place);
}

TEST(LocationReference, AnEvenIDIsAnIDToo) {
    const ScratchDatabase db;
    TKivSwizzler<Link> link = db.add<Link>();
    link->adopt(kPlaceTag, At("added by its first use"));
    ASSERT_EQ(link->place.getID(), 2);
    db.commitAndReopen();

    link = db.find<Link>(1);
    // As one word, an even ID would pass for the address of a loaded location.
    uintptr_t word = 0;
    EXPECT_FALSE(link->getValue(kPlaceTag, kKivOddIDSwizzlerType, &word));
    int32_t id = 0;
    EXPECT_TRUE(link->getValue(kPlaceTag, kKivLongType, &id));
    EXPECT_EQ(id, 2);
    const TKivOddIDSwizzler<CKivContainerLocation> copy = link->place;
    EXPECT_EQ(NameOf(link->place.getObject(db.get())), "added by its first use");
    EXPECT_TRUE(copy == link->place);

    link->place.setObject(99, db.get());
    EXPECT_FALSE(link->place.isAssigned());
}

TEST(LocationReference, AnUnsavedLocationIsSharedAndKept) {
    const TKivSwizzler<CKivFileLocation> location = At("unsaved");
    TKivOddIDSwizzler<CKivContainerLocation> first, second;
    first.setObject(location.get(), nullptr);
    EXPECT_FALSE(first == second);

    second.update(nullptr, first);
    second.purge();
    EXPECT_TRUE(first == second);
    EXPECT_EQ(location->getRefCnt(), 3);
}

TEST(LocationReference, TheTypedFormResolvesInItsOwnersDatabase) {
    const ScratchDatabase db;
    const KivObjectID placeID = Store(At("there"), db);
    TKivSwizzler<Link> link = db.add<Link>();
    const KivObjectID id = link->getID();
    link->typed = placeID;
    db.commitAndReopen();

    link = db.find<Link>(id);
    EXPECT_TRUE(link->typed == placeID);
    EXPECT_EQ(NameOf(link->typed), "there");
    EXPECT_TRUE(link->typed->matchesDatabaseID());

    link->typed = id;  // not a location
    EXPECT_TRUE(!link->typed);
}

TEST(FileLocation, APathThatDoesNotFitIsRefusedWhereverAFileIsNamed) {
    const ScratchDirectory directory;
    // The path as it would be cut, and one that is cut to it.
    std::string cut = directory.file(std::string(CKivString::kMaxLength, 'v'));
    cut.resize(CKivString::kMaxLength);
    const std::string path = cut + ".kiv";
    WriteFile(cut, {1, 2, 3});
    const CKivString name(path.c_str());

    const TKivSwizzler<CKivDatabase> database = new CKivDatabase();
    CKivFileStream stream(nullptr);
    CKivFileLocation location;
    const struct {
        const char* what;
        std::function<void()> action;
    } cases[] = {
        {"database name", [&] { database->setFileSpec(name); }},
        {"database open", [&] { database->open(name, kKivReadWritePermission); }},
        {"stream name", [&] { stream.setFileSpec(&name); }},
        {"stream path", [&] { stream.setPathName(name); }},
        {"stream UTF-16 path", [&] { stream.setPathName(CKivUnicode(path.c_str())); }},
        {"location path", [&] { location.setPathName(name); }},
        {"location UTF-16 path", [&] { location.setPathName(CKivUnicode(path.c_str())); }},
        {"universal path",
         [&] { location.setUniversalPath(CKivString(("file://" + path).c_str())); }},
        {"UTF-16 universal path",
         [&] { location.setUniversalPath(CKivUnicode(("file://" + path).c_str())); }},
    };
    for (const auto& c : cases) EXPECT_KIV_FAILURE(c.action(), "OS Error!") << c.what;
    EXPECT_EQ(database->getStream(), nullptr);
    EXPECT_EQ(stream.getFileSpec(), nullptr);
    EXPECT_STREQ(location.getFileSpec(), "");
    EXPECT_EQ(ReadFile(cut), (Bytes{1, 2, 3}));
    EXPECT_FALSE(std::filesystem::exists(path));

    location.setPathName(CKivUnicode(cut.c_str()));
    EXPECT_STREQ(location.getFileSpec(), cut.c_str());
}
