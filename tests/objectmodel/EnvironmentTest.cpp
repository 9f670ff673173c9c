/*
 * Checks how global environments and format managers replace one another, and what is left once
 * they are deleted. Constructing one can make it current, and the static pointers FEnvironment and
 * FFormatMgr name the current ones. The tests compare those pointers and use a manager that
 * reports its own deletion through a flag. They expect an environment to be in place when they
 * start, though some of them delete it.
 */
#include <gtest/gtest.h>

#include "kiv/objectmodel/Environment.h"
#include "kiv/objectmodel/MetaClassTable.h"
#include "kiv/storage/IOBlock.h"
#include "tests/objectmodel/Schema.h"
#include "tests/support/ScratchDirectory.h"

namespace {

using Environment = CKivEnvironment;

// The flag is held by reference and written by the destructor, so it must outlive the manager,
// even where the engine and not the test does the deleting.
struct WatchedManager : CKivFormatMgr {
    WatchedManager(int32_t priority, bool& alive) : CKivFormatMgr(priority), fAlive(alive) {
        fAlive = true;
    }
    ~WatchedManager() override { fAlive = false; }

    bool& fAlive;
};

TEST(Environment, StartUpMakesADefaultOne) {
    Environment* environment = Environment::FEnvironment;
    ASSERT_NE(environment, nullptr);
    EXPECT_EQ(CKivFormatMgr::FFormatMgr, environment);
    EXPECT_STREQ(environment->getApplicationName(), "KivApp");
    EXPECT_EQ(environment->notify(1, nullptr, nullptr), 0);
    EXPECT_EQ(std::string(Environment::FRevision).rfind("Kiv ", 0), 0U);

    for (const int32_t count : {40, 16, 3}) {
        environment->setIOBlockCount(count);
        EXPECT_EQ(environment->getIOBlockCount(), count);
    }
    // The lowest int32_t comes back as 1, so even a negative request leaves one block.
    environment->setIOBlockCount(INT32_MIN);
    EXPECT_EQ(environment->getIOBlockCount(), 1);
}

TEST(Environment, ANewOneTakesOverAndKeepsOrDeletesTheFormerByItsLevel) {
    Environment* first = Environment::FEnvironment;
    first->fNotifyCookie = 42;
    first->fNotifyFunc = [](uint32_t event, const CKivDatabase*, void*, uintptr_t cookie) {
        return static_cast<int32_t>(event + cookie);
    };
    // The chore follows the current environment: first has none left once second exists, and third
    // has it in the end.
    first->addChore(new CKivChore(first));

    auto* second = new Environment(5, 0);
    EXPECT_EQ(Environment::FEnvironment, second);
    EXPECT_EQ(CKivFormatMgr::FFormatMgr, second);
    EXPECT_EQ(second->getPreviousEnvironment(), first);
    EXPECT_EQ(second->getCreator(), 0U);
    EXPECT_FALSE(first->hasChores());

    // This one takes second's place in the chain, so its predecessor is first. The notify function
    // and cookie set on first have come along: 100 + 42 gives 142.
    auto* third = new Environment(5, 1);
    EXPECT_EQ(third->getPreviousEnvironment(), first);
    EXPECT_EQ(third->notify(100, nullptr, nullptr), 142);
    EXPECT_TRUE(third->hasChores());

    // Deleting a former environment unlinks it from its successor and leaves the current one and
    // the registered classes in place.
    delete first;
    EXPECT_EQ(third->getPreviousEnvironment(), nullptr);
    EXPECT_EQ(Environment::FEnvironment, third);
    EXPECT_NE(CKivMetaClassBase::FindByID(kKivPersistID), nullptr);
}

TEST(Environment, TheEndOfTheCurrentOneLeavesNothingBehind) {
    RegisterSchema();
    const ScratchDirectory directory;
    {
        // The handle must be gone before the environment is deleted. Otherwise it would release
        // the database only afterwards, and the counts below could not be 0.
        const TKivSwizzler<CKivDatabase> database(new CKivDatabase);
        ASSERT_EQ(database->open(directory.file("db").c_str(), kKivReadWritePermission), 0);
        for (int32_t weight = 0; weight < 100; ++weight) AddPart(database, weight);
        database->commit();
        AddPart(database, 100)->fNote.setText("not committed");
    }
    bool managerAlive = false;
    // No code here deletes the manager. Ending the environment does, which clears the flag.
    new WatchedManager(5, managerAlive);

    delete Environment::FEnvironment;
    EXPECT_FALSE(managerAlive);
    EXPECT_EQ(Environment::FEnvironment, nullptr);
    EXPECT_EQ(CKivFormatMgr::FFormatMgr, nullptr);
    EXPECT_EQ(CKivMetaClassBase::GetGlobalMetaClassTable(), nullptr);
    EXPECT_EQ(gKivIOBlockQueue, nullptr);
    EXPECT_EQ(CKivLaborer::FLaborerList, nullptr);
    EXPECT_EQ(CKivRecyclable::FRecyclableCount, 0);
    EXPECT_EQ(CKivRecyclable::FCacheUsed, 0);
}

TEST(Environment, WithoutCompleteCleanupTheEngineCanBeUsedAgain) {
    RegisterSchema();
    Environment::FCompleteCleanup = false;
    delete Environment::FEnvironment;

    const ScratchDirectory directory;
    // Declared after the directory and before the database, so that destruction runs the other
    // way: database, environment, then files.
    const Environment environment(5);
    EXPECT_EQ(environment.getCreator(), 5U);
    const TKivSwizzler<CKivDatabase> database(new CKivDatabase);
    ASSERT_EQ(database->open(directory.file("db").c_str(), kKivReadWritePermission), 0);
    AddPart(database, 1);
    EXPECT_TRUE(database->commit());
}

TEST(FormatMgr, ManagersComeAndGoWithoutEndingTheEnvironment) {
    Environment* environment = Environment::FEnvironment;
    bool lowAlive = false, middleAlive = false, highAlive = false;
    delete new WatchedManager(0, lowAlive);
    EXPECT_EQ(CKivFormatMgr::FFormatMgr, environment);

    auto* middle = new WatchedManager(5, middleAlive);
    EXPECT_EQ(CKivFormatMgr::FFormatMgr, middle);
    // A second manager of priority 5 leaves middle alive, and so does the one of priority 1 below,
    // while priority 9 deletes it.
    delete new WatchedManager(5, lowAlive);
    EXPECT_TRUE(middleAlive);

    // `low` names `middle` as its successor, and outlives it.
    auto* low = new WatchedManager(1, lowAlive);
    EXPECT_EQ(low->getSuccessor(), middle);
    auto* high = new WatchedManager(9, highAlive);
    EXPECT_FALSE(middleAlive);
    // The successor of low is already deleted, so low has to go without using it. Once high is
    // gone too, the environment is current again.
    delete low;
    delete high;
    EXPECT_EQ(Environment::FEnvironment, environment);
    EXPECT_EQ(CKivFormatMgr::FFormatMgr, environment);
}

}  // namespace
