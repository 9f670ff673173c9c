#include <functional>
#include <string>

#include "kiv/objectmodel/Persist.h"
#include "kiv/objectmodel/PersistGate.h"
#include "kiv/objectmodel/Recyclable.h"
#include "tests/support/ExpectFailure.h"

namespace {

using R = CKivRecyclable;
constexpr int32_t kKB = 1024;
constexpr int32_t kMB = 1024 * kKB;

/// Lives on the stack with no reference, which a pass must not mistake for a reason to destroy it.
struct Hoarder final : CKivRefCnt, CKivRecyclable {
    Hoarder(std::string& log, char name) : fLog(log), fName(name) {}

    bool recycle(int32_t& amount) const override {
        fLog += {fName, static_cast<char>('0' + GetDesperation())};
        fAskedFor = amount;
        return fRecycle();
    }
    void getRefCntObj(TKivSwizzler<CKivRefCnt>& owner) const override { owner.assign(this); }

    std::string& fLog;
    char fName;
    std::function<bool()> fRecycle = [] { return false; };
    mutable int32_t fAskedFor = 0;
};

TEST(Recycling, TheFirstRecyclableSetsWhatTheApplicationHasNot) {
    R::SetReserveSize(0);
    EXPECT_EQ(R::FCacheSize, 0);
    R::SetCacheSize(8 * kMB);
    std::string log;
    const Hoarder hoarder(log, 'A');
    EXPECT_EQ(R::FCacheSize, 8 * kMB);
    EXPECT_EQ(R::FReserveSize, kMB);
}

TEST(Recycling, WithoutABudgetNothingIsRecycled) {
    // Usage is above a reserve of 0, but with no budget there is nothing to keep it within.
    const TKivSwizzler<CKivPersist> charged(new CKivPersist);
    ASSERT_GT(R::FCacheUsed, 0);
    EXPECT_NO_THROW(R::SetReserveSize(0));

    std::string log;
    const Hoarder hoarder(log, 'A');
    EXPECT_NO_THROW(R::SetCacheSize(0, 0));
    EXPECT_NO_THROW(R::SetReserveSize(0));
    EXPECT_EQ(log, "");
}

TEST(Recycling, PassesStartInTurnAndGrowMoreDesperate) {
    std::string log;
    Hoarder a(log, 'A');
    const Hoarder b(log, 'B');
    R::Recycle(1);
    EXPECT_EQ(std::exchange(log, ""), "B0A0B1A1B2A2");

    a.fRecycle = [] {
        R::Recycle(1);
        return R::GetDesperation() == kKivInsistent;
    };
    R::Recycle(1);
    EXPECT_EQ(log, "A0B0A1");
    EXPECT_FALSE(R::IsRecycling());
}

TEST(Recycling, AsksForWholeQuanta) {
    const struct {
        int32_t used, wanted, amount, goal;
    } cases[] = {
        {3 * kMB, 1, 128 * kKB, 3 * kMB - 128 * kKB},
        {3 * kMB, 128 * kKB, 256 * kKB, 3 * kMB - 256 * kKB},
        {100 * kKB, 1, 128 * kKB, 0},
        {kMB, INT32_MAX, INT32_MAX, 0},
    };
    std::string log;
    const Hoarder hoarder(log, 'A');
    for (const auto& c : cases) {
        R::FCacheUsed = c.used;
        R::Recycle(c.wanted);
        EXPECT_EQ(hoarder.fAskedFor, c.amount) << c.wanted;
        EXPECT_EQ(R::GetRecycleGoal(), c.goal) << c.wanted;
    }
}

TEST(Recycling, AnObjectIsChargedAndRecyclesOnlyToKeepTheReserve) {
    std::string log;
    const Hoarder hoarder(log, 'A');
    R::FCacheUsed = 3 * kMB - sizeof(CKivPersist);
    {
        const TKivSwizzler<CKivPersist> fits(new CKivPersist);
        EXPECT_EQ(R::FCacheUsed, 3 * kMB);
        EXPECT_EQ(log, "");
        const TKivSwizzler<CKivPersist> exceeds(new CKivPersist);
        EXPECT_EQ(log, "A0A1A2");
    }
    EXPECT_EQ(R::FCacheUsed, 3 * kMB - int64_t{sizeof(CKivPersist)});
}

TEST(Recycling, FailsOnlyWhenTheBudgetIsUsedUpAndNothingIsFreed) {
    EXPECT_KIV_FAILURE(R::Recycle(1), "Out of memory!");

    std::string log;
    Hoarder hoarder(log, 'A');
    R::FCacheUsed = 5 * kMB;
    EXPECT_KIV_FAILURE(R::Recycle(1), "Out of memory!");
    EXPECT_FALSE(R::IsRecycling());
    R::SetCacheSize(R::kKeepSize, R::kKeepSize);
    EXPECT_KIV_FAILURE(R::SetReserveSize(kMB - 1), "Out of memory!");

    hoarder.fRecycle = [] { return --R::FCacheUsed == 0; };
    EXPECT_NO_THROW(R::Recycle(1));
}

/// Frees, if at all, only by purging, as a database does.
struct Purger final : CKivRefCnt, CKivRecyclable {
    explicit Purger(std::string& log) : fLog(log) {}

    bool recycle(int32_t& /*amount*/) const override {
        fLog += static_cast<char>('0' + GetDesperation());
        fRecycle();
        return false;
    }
    bool freesOnlyByPurging() const override { return true; }
    void getRefCntObj(TKivSwizzler<CKivRefCnt>& owner) const override { owner.assign(this); }

    std::string& fLog;
    std::function<void()> fRecycle = [] {};
};

TEST(Recycling, ALevelThatFreedNothingIsSkippedUntilSomethingMayBePurgedThere) {
    const TKivSwizzler<CKivPersist> object(new CKivPersist);
    object->setMark(1);
    object->setDirtyKind(kKivChanged);
    std::string log;
    Purger purger(log);
    R::FCacheUsed = 3 * kMB + 1;
    R::Recycle(1);
    EXPECT_EQ(std::exchange(log, ""), "012");

    // The levels that are asked again.
    const struct {
        const char* name;
        std::function<void()> wake;
        const char* levels;
    } cases[] = {
        {"cleaned", [&] { object->setDirtyKind(kKivClean); }, "012"},
        {"unpinned", [&] { const CKivPin pin(object); }, "012"},
        {"read in", [] { R::NotePurgeable(); }, "012"},
        {"a node read in", [] { R::NotePurgeable(false); }, "12"},
    };
    for (const auto& c : cases) {
        R::Recycle(1);
        EXPECT_EQ(std::exchange(log, ""), "") << c.name;
        EXPECT_EQ(R::GetDesperation(), kKivDesperate) << c.name;
        c.wake();
        R::Recycle(1);
        EXPECT_EQ(std::exchange(log, ""), c.levels) << c.name;
    }

    // Something kept for now may go at any time.
    purger.fRecycle = [] { R::NoteKeptForNow(); };
    R::NotePurgeable();
    R::Recycle(1);
    R::Recycle(1);
    EXPECT_EQ(std::exchange(log, ""), "012012");

    purger.fRecycle = [] {};
    R::Recycle(1);
    R::FCacheUsed = R::FCacheSize;
    EXPECT_KIV_FAILURE(R::Recycle(1), "Out of memory!");
    EXPECT_EQ(log, "012");
}

TEST(Recycling, TheNewHandlerDoesNotReturnEmptyHanded) {
    static int oldHandlerCalls = 0;
    ASSERT_EQ(std::get_new_handler(), &R::OutOfMemHandler);
    std::string log;
    Hoarder hoarder(log, 'A');
    EXPECT_KIV_FAILURE(R::OutOfMemHandler(), "Out of memory!");

    R::FOldNewHandler = [] { ++oldHandlerCalls; };
    R::OutOfMemHandler();
    EXPECT_EQ(oldHandlerCalls, 1);

    hoarder.fRecycle = [] { return --R::FCacheUsed != 0; };
    R::OutOfMemHandler();
    EXPECT_EQ(oldHandlerCalls, 1);

    hoarder.fRecycle = []() -> bool { throw 1L; };
    EXPECT_EQ(R::RecycleHandler(1), 1);
    EXPECT_EQ(oldHandlerCalls, 2);
}

}  // namespace
