/*
 * Checks the order in which a laborer runs its queued chores, tries them again and deletes them.
 * The work of a chore answers 1 when it is finished and 0 when it has to wait, or it throws. The
 * tests compare the log that the chores write, which holds the whole history of a pass in a few
 * letters. Each log is declared before its laborers, because chores still queued write to it when
 * their laborer is destroyed.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <string>

#include "kiv/objectmodel/Laborer.h"

namespace {

/// Logs its name when it is performed, and the lower-case name when it is deleted.
class LoggedChore : public CKivChore {
public:
    LoggedChore(std::string& log, char name, int32_t choreClass, std::function<int32_t()> work)
        : CKivChore(nullptr), fLog(log), fName(name), fClass(choreClass), fWork(std::move(work)) {}
    ~LoggedChore() override { fLog += static_cast<char>(std::tolower(fName)); }

    int32_t getClassID() const override { return fClass; }
    int32_t perform(int32_t* budget) override {
        // Each run must be handed a budget of 10. Using it up here shows that the next run gets a
        // fresh one.
        EXPECT_EQ(std::exchange(*budget, 0), 10);
        fLog += fName;
        return fWork();
    }

private:
    std::string& fLog;
    char fName;
    int32_t fClass;
    std::function<int32_t()> fWork;
};

int32_t Finish() {
    return 1;
}
int32_t Wait() {
    return 0;
}
// A thrown long counts as waiting and the chore stays queued, unlike the int that Fail throws.
int32_t ThrowCode() {
    throw 7L;
}
int32_t Fail() {
    throw -3;
}

TEST(Laborer, APassEndsOnceEveryChoreLeftHasWaited) {
    const struct {
        const char* name;
        std::vector<int32_t (*)()> chores;
        const char* log;
    } cases[] = {
        {"empty", {}, ""},
        {"one waits", {Wait}, "A"},
        {"a code counts as waiting", {ThrowCode}, "A"},
        {"progress earns another try", {Wait, Finish}, "ABbA"},
        {"all wait", {Wait, Wait, ThrowCode}, "ABC"},
    };
    for (const auto& c : cases) {
        std::string log;
        CKivLaborer laborer;
        char name = 'A';
        for (const auto work : c.chores) laborer.addChore(new LoggedChore(log, name++, -5, work));
        // For the log "ABbA", A waits, B finishes and is deleted, and that progress earns A a
        // second try. A waits again, so the pass ends.
        laborer.doChores(kKivAnyChoreID);
        // Compared while the laborer still exists, so the deletion of chores that waited is not in
        // the log yet.
        EXPECT_EQ(log, c.log) << c.name;
    }
}

TEST(Laborer, RunsOneClassIncludingWhatIsQueuedMeanwhile) {
    std::string log;
    {
        CKivLaborer laborer;
        laborer.addChore(new LoggedChore(log, 'A', -5, [&] {
            // D joins the end of the queue and so runs after C. B is of another class and is
            // passed over until the laborer's end deletes it.
            laborer.addChore(new LoggedChore(log, 'D', -5, Finish));
            return 1;
        }));
        laborer.addChore(new LoggedChore(log, 'B', -13, Finish));
        laborer.addChore(new LoggedChore(log, 'C', -5, Finish));
        laborer.doChores(-5);
        EXPECT_EQ(log, "AaCcDd");
    }
    EXPECT_EQ(log, "AaCcDdb");
}

TEST(Laborer, AChoreQueuedBehindOnesThatWaitedRunsInTheSamePass) {
    std::string log;
    CKivLaborer laborer;
    laborer.addChore(new LoggedChore(log, 'A', -5, Wait));
    bool queued = false;
    laborer.addChore(new LoggedChore(log, 'B', -5, [&] {
        // C is queued once. A new C on each retry would finish and earn yet another try, so the
        // pass would not end.
        if (!std::exchange(queued, true)) laborer.addChore(new LoggedChore(log, 'C', -5, Finish));
        return 0;
    }));
    laborer.doChores(kKivAnyChoreID);
    // C finishing earns A and B another try.
    EXPECT_EQ(log, "ABCcAB");
}

TEST(Laborer, AFailedChoreIsDeletedAndTheOthersStayQueued) {
    std::string log;
    CKivLaborer laborer;
    laborer.addChore(new LoggedChore(log, 'A', -5, Fail));
    laborer.addChore(new LoggedChore(log, 'B', -5, Finish));
    // The int leaves doChores, but A has been deleted by then, so the second call does not meet it
    // again.
    EXPECT_THROW(laborer.doChores(-5), int);
    laborer.doChores(-5);
    EXPECT_EQ(log, "AaBb");
}

TEST(Laborer, GetChoreHandsOutTheFirstOfAClassAsRunning) {
    std::string log;
    CKivLaborer laborer;
    auto* wanted = new LoggedChore(log, 'B', -13, Finish);
    laborer.addChore(new LoggedChore(log, 'A', -5, Finish));
    laborer.addChore(wanted);
    // A chore that getChore has handed out is no longer run by the laborer, and deleting it falls
    // to the caller.
    const std::unique_ptr<CKivChore> owner(wanted);
    {
        // The focus marks the chore as running and takes the mark off at the end of the block.
        TKivFocus<bool> running;
        EXPECT_EQ(laborer.getChore(-21, running), nullptr);
        EXPECT_EQ(laborer.getChore(-13, running), wanted);
        EXPECT_TRUE(wanted->isRunning());
    }
    EXPECT_FALSE(wanted->isRunning());
    laborer.doChores(kKivAnyChoreID);
    EXPECT_EQ(log, "Aa");
}

TEST(Laborer, TheRingIsWalkedNewestFirstAndThenFromTheOldest) {
    std::string log;
    std::unique_ptr<CKivLaborer> laborers[3];
    for (int i = 0; i < 3; ++i) {
        laborers[i] = std::make_unique<CKivLaborer>();
        laborers[i]->addChore(new LoggedChore(log, static_cast<char>('A' + i), -5, Wait));
    }
    CKivLaborer::DoChores(-5);
    // Deleting the newest laborer deletes its chore, hence the "c". The next walk then starts from
    // the oldest and gives "AB", not "BA".
    laborers[2].reset();
    CKivLaborer::DoChores(-5);
    EXPECT_EQ(log, "CABcAB");
}

}  // namespace
