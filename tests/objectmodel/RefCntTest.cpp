#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "kiv/objectmodel/DestructObjectChore.h"
#include "kiv/objectmodel/Environment.h"
#include "kiv/objectmodel/Swizzler.h"

namespace {

struct Link : CKivRefCnt {
    explicit Link(std::function<void()> onDestruction = [] {})
        : fOnDestruction(std::move(onDestruction)) {}
    ~Link() noexcept(false) override { fOnDestruction(); }

    std::function<void()> fOnDestruction;
    TKivSwizzler<Link> fNext;
};

/// A chain in which each link holds the only reference to the next.
TKivSwizzler<Link> Chain(int length, std::vector<int>& depths) {
    TKivSwizzler<Link> first;
    for (int i = 0; i < length; ++i) {
        auto* link = new Link(
            [&depths] { depths.push_back(CKivDestructObjectChore::FDestructRecurseCount); });
        link->fNext = first;
        first = link;
    }
    return first;
}

TEST(Swizzler, TakesTheNewObjectBeforeReleasingTheOld) {
    int destroyed = 0;
    TKivSwizzler<Link> holder(new Link([&] { ++destroyed; }));
    holder = holder.get();
    EXPECT_EQ(holder->getRefCnt(), 1);

    // The old object has the only other reference to the new one.
    Link* second = new Link;
    holder->fNext = second;
    holder->fOnDestruction = [&] {
        ++destroyed;
        EXPECT_EQ(holder.get(), second);
    };
    holder = holder->fNext;
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(second->getRefCnt(), 1);
}

TEST(Swizzler, AThrowingDestructorIsHeardUnlessAnotherExceptionUnwinds) {
    const auto failing = [] { return new Link([] { throw 1L; }); };
    EXPECT_THROW(TKivSwizzler<Link>{failing()}, long);
    EXPECT_THROW(
        {
            const TKivSwizzler<Link> holder(failing());
            throw 2;
        },
        int);
    EXPECT_EQ(CKivDestructObjectChore::FDestructRecurseCount, 0);
}

TEST(RefCnt, PurgeDropsOnlyWhatTheHolderAloneHolds) {
    TKivSwizzler<Link> holder(new Link);
    int32_t budget = 1;
    {
        const TKivSwizzler<Link> other = holder;
        EXPECT_FALSE(holder->purge(holder, &budget));
        EXPECT_TRUE(holder);
    }
    EXPECT_TRUE(holder->purge(holder, &budget));
    EXPECT_FALSE(holder);
}

TEST(RefCnt, DestructionNestsAtMostFiveDeep) {
    std::vector<int> depths;
    Chain(7, depths);
    EXPECT_EQ(depths, (std::vector{1, 2, 3, 4, 5, 2, 3}));

    depths.clear();
    Chain(200000, depths);
    EXPECT_EQ(depths.size(), 200000U);
    EXPECT_EQ(CKivDestructObjectChore::FDestructChoreCount, 0);
}

TEST(RefCnt, ADeferredDestructionMakesAnEnvironmentWhenThereIsNone) {
    CKivEnvironment::FCompleteCleanup = false;
    delete CKivEnvironment::FEnvironment;
    std::vector<int> depths;
    Chain(6, depths);
    EXPECT_EQ(depths.size(), 6U);
    EXPECT_NE(CKivEnvironment::FEnvironment, nullptr);
}

}  // namespace
