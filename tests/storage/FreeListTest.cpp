#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <ostream>
#include <random>
#include <utility>
#include <vector>

#include "kiv/objectmodel/Environment.h"
#include "kiv/objectmodel/Focus.h"
#include "kiv/objectmodel/PersistGate.h"
#include "kiv/objectmodel/Recyclable.h"
#include "kiv/storage/FreeList.h"
#include "kiv/storage/FreeSpaceIndex.h"
#include "tests/support/ExpectFailure.h"
#include "tests/support/TestDatabase.h"

namespace {

using Extents = std::vector<std::pair<KivMark, uint32_t>>;

class FreeList : public testing::Test {
public:
    ~FreeList() noexcept override {}

protected:
    /// Reserves `length` bytes at the end of the file; the tests' marks count from there.
    void reserve(int32_t length) { fBase = fDatabase->getSpace(length); }
    void release(KivMark offset, int32_t length) { fDatabase->freeSpace(fBase + offset, length); }

    TKivSwizzler<CKivCollection> root() const {
        TKivSwizzler<CKivCollection> node;
        KivServicesOf(fDatabase.get())
            ->getFreeHead()
            .getRoot(node, kKivFreeListID, fDatabase, false, kKivFreeListChildOffset);
        return node;
    }

    Extents listed() const {
        Extents extents;
        TKivSwizzler<CKivCollection> leaf;
        if (root()) root()->getFirstLeaf(leaf);
        for (; leaf; leaf->getNext(leaf)) {
            for (int32_t i = 0; i < leaf->getCount(); ++i) {
                const EKivFreeListEntry& free = leaf.as<CKivFreeList>()->entryAt(i);
                extents.emplace_back(free.fMark - fBase, free.fLength);
            }
        }
        return extents;
    }

    void addNodeExtents(CKivCollection* node, Extents& extents) const {
        const int32_t length = node->getFileLength(fDatabase->getOutputFormat());
        extents.emplace_back(node->getMark() - fBase, (length + 7) / 8 * 8);
        for (int32_t i = 0; !node->isLeaf() && i < node->getCount(); ++i) {
            TKivSwizzler<CKivPersistBase> child;
            node->getObject(child, i);
            addNodeExtents(child.as<CKivCollection>(), extents);
        }
    }

    /// Every byte from the base on is in use, listed or part of the tree, and only one of these.
    void audit(Extents extents) const {
        const Extents free = listed();
        for (size_t i = 1; i < free.size(); ++i) {
            ASSERT_LT(free[i - 1].first + free[i - 1].second, free[i].first) << "not merged";
        }
        extents.insert(extents.end(), free.begin(), free.end());
        if (root()) addNodeExtents(root(), extents);
        std::sort(extents.begin(), extents.end());
        KivMark end = 0;
        for (const auto& [offset, length] : extents) {
            ASSERT_EQ(offset, end);
            end += length;
        }
        ASSERT_EQ(fBase + end, fDatabase->getLength());
    }

    ScratchDatabase fDatabase;
    KivMark fBase = 0;
};

TEST_F(FreeList, PrefersAnExactFitThenTheFirstThenTheEndOfTheFile) {
    reserve(4096);
    release(1000, 64);
    release(2000, 13);
    release(3000, 64);
    const uint32_t end = fDatabase->getLength();

    EXPECT_EQ(fDatabase->getSpace(0), 0U);
    EXPECT_EQ(fDatabase->getSpaceBefore(16, fBase + 1999, true), 0U);
    fDatabase->setFastAllocation(true);
    EXPECT_EQ(fDatabase->getSpace(13), end);
    fDatabase->setFastAllocation(false);
    EXPECT_EQ(fDatabase->getSpace(16), fBase + 2000);
    EXPECT_EQ(fDatabase->getSpace(17), fBase + 1000);
    EXPECT_EQ(fDatabase->getSpace(65), end + 16);
    EXPECT_EQ(listed(), (Extents{{1024, 40}, {3000, 64}}));
}

TEST_F(FreeList, IsStoredAsMarksAndLengths) {
    reserve(4096);
    release(256, 24);
    fDatabase.commit();
    const KivMark rootMark = KivServicesOf(fDatabase.get())->getFreeHead().getMark();
    EXPECT_EQ(rootMark, fBase + 4096);

    const KivMark mark = fBase + 256;
    const Bytes countAndEntry = {1, 0, uint8_t(mark), uint8_t(mark >> 8), 0, 0, 24, 0, 0, 0};
    const Bytes file = ReadFile(fDatabase.path());
    EXPECT_NE(std::search(file.begin() + rootMark, file.end(), countAndEntry.begin(),
                          countAndEntry.end()),
              file.end());
}

TEST_F(FreeList, CutsFreeSpaceOffTheEndOfTheFile) {
    reserve(4096);
    release(4080, 13);
    EXPECT_EQ(fDatabase->getLength(), fBase + 4080);
    EXPECT_EQ(root().get(), nullptr);

    release(0, 8);
    const KivMark tail = fDatabase->getSpace(64) - fBase;
    release(tail, 16);
    release(tail + 32, 16);
    release(tail + 16, 16);
    EXPECT_EQ(listed(), (Extents{{0, 8}, {tail, 48}}));
    release(tail + 48, 16);
    EXPECT_EQ(listed(), (Extents{{0, 8}}));
    EXPECT_EQ(fDatabase->getLength(), fBase + tail);

    // Only the rounded length reaches the end, and the leaf's last extent lies well before it.
    const KivMark odd = fDatabase->getSpace(13) - fBase;
    release(odd, 13);
    EXPECT_EQ(listed(), (Extents{{0, 8}}));
    EXPECT_EQ(fDatabase->getLength(), fBase + odd);
}

TEST_F(FreeList, LeavesABusyLeafAloneAndReleasesLater) {
    reserve(4096);
    release(1000, 64);
    {
        const CKivPin busy(root());
        EXPECT_EQ(fDatabase->getSpaceBefore(8, 0, false), 0U);
        release(1064, 8);
        release(2000, 8);
        fDatabase->doChores(kKivFreeSpaceChoreID);
        EXPECT_EQ(KivServicesOf(fDatabase.get())->getFreeSpace().getPending(), 2);
        EXPECT_EQ(listed(), (Extents{{1000, 64}}));
    }
    release(992, 8);
    EXPECT_EQ(KivServicesOf(fDatabase.get())->getFreeSpace().getPending(), 0);
    EXPECT_EQ(listed(), (Extents{{992, 80}, {2000, 8}}));

    CKivFreeList::DeferFreeSpace(fDatabase, fBase, 8);
    fDatabase->revert();
    EXPECT_EQ(KivServicesOf(fDatabase.get())->getFreeSpace().getPending(), 0);
}

// A release that comes while the tree is being searched, as when taking space moves a node of the
// tree itself, waits until the search is over; the next release that can reach the tree brings it.
TEST_F(FreeList, AReleaseDuringASearchOfTheTreeWaitsAndIsNotLost) {
    reserve(4096);
    release(1000, 64);
    {
        const TKivFocus<bool> searching(
            KivServicesOf(fDatabase.get())->getFreeSpace().getBusyFlag(), true);
        release(2000, 8);
        EXPECT_EQ(listed(), (Extents{{1000, 64}}));
    }
    EXPECT_EQ(KivServicesOf(fDatabase.get())->getFreeSpace().getPending(), 1);
    release(3000, 8);
    EXPECT_EQ(KivServicesOf(fDatabase.get())->getFreeSpace().getPending(), 0);
    EXPECT_EQ(listed(), (Extents{{1000, 64}, {2000, 8}, {3000, 8}}));
}

// Pieces of one run that wait while the tree is busy are given back as one, so a run that ends the
// file is cut off with it whatever the order of its pieces.
TEST_F(FreeList, ReleasesThatWaitJoinThoseThatTheyTouch) {
    reserve(4096);
    release(1000, 64);
    // Too long for the free extent, so it ends the file.
    const KivMark tail = fDatabase->getSpace(96) - fBase;
    {
        const TKivFocus<bool> searching(
            KivServicesOf(fDatabase.get())->getFreeSpace().getBusyFlag(), true);
        for (const KivMark offset : {32, 64, 0}) release(tail + offset, 29);
        release(2000, 8);
        EXPECT_EQ(KivServicesOf(fDatabase.get())->getFreeSpace().getPending(), 2);
    }
    fDatabase->doChores(kKivFreeSpaceChoreID);
    EXPECT_EQ(KivServicesOf(fDatabase.get())->getFreeSpace().getPending(), 0);
    EXPECT_EQ(fDatabase->getLength(), fBase + tail);
    EXPECT_EQ(listed(), (Extents{{1000, 64}, {2000, 8}}));
}

// Requests are answered from memory once the extents have been gathered, which must come to the
// same extents as a walk of the tree.
TEST_F(FreeList, SkipsABusyLeafAmongManyAndForgetsWhatARevertUndoes) {
    constexpr KivMark kStride = 64;
    reserve(256 * kStride);
    for (KivMark offset = 0; offset < 255 * kStride; offset += kStride) release(offset, 16);
    fDatabase.commit();
    TKivSwizzler<CKivCollection> first;
    root()->getFirstLeaf(first);
    ASSERT_LT(first->getCount(), 255);
    const KivMark second = first.as<CKivFreeList>()->entryAt(first->getCount() - 1).fMark + kStride;
    {
        const CKivPin busy(first);
        EXPECT_EQ(fDatabase->getSpace(16), second);
        EXPECT_EQ(fDatabase->getSpace(9), second + kStride);
    }
    EXPECT_EQ(fDatabase->getSpace(16), fBase);
    const uint32_t end = fDatabase->getLength();
    EXPECT_EQ(fDatabase->getSpace(24), end);

    fDatabase->revert();
    EXPECT_EQ(fDatabase->getSpace(16), fBase);
    EXPECT_EQ(fDatabase->getSpace(16), fBase + kStride);
}

TEST_F(FreeList, RefusesWhatWouldHandOutLiveBytes) {
    reserve(4096);
    release(1000, 64);
    release(2000, 64);
    fDatabase->freeSpace(0, 8);
    release(8, 0);
    for (const auto& extent :
         Extents{{1000, 64}, {1056, 16}, {992, 16}, {1064, 944}, {8000, 8}, {1500, 9000}}) {
        EXPECT_KIV_FAILURE(release(extent.first, static_cast<int32_t>(extent.second)), "OS Error!");
    }
    EXPECT_EQ(listed(), (Extents{{1000, 64}, {2000, 64}}));

    root().as<CKivFreeList>()->entryAt(1).fLength = 0x10000;
    EXPECT_KIV_FAILURE(fDatabase->getSpace(128), "OS Error!");

    fDatabase->setFastAllocation(true);
    fDatabase->getSpace(INT32_MAX);
    EXPECT_KIV_FAILURE(fDatabase->getSpace(INT32_MAX), "OS Error!");
}

TEST_F(FreeList, AccountsForEveryByteWhileTheTreeGrowsAndShrinks) {
    fBase = fDatabase->getLength();
    std::mt19937 random(1);
    Extents used;
    const auto take = [&] {
        const uint32_t length = 8 * (1 + random() % 6);
        used.emplace_back(fDatabase->getSpace(static_cast<int32_t>(length)) - fBase, length);
    };
    const auto giveBack = [&] {
        std::swap(used[random() % used.size()], used.back());
        release(used.back().first, static_cast<int32_t>(used.back().second));
        used.pop_back();
    };

    for (int i = 0; i < 5000; ++i) take();
    size_t mostExtents = 0;
    for (int round = 0; !used.empty(); ++round) {
        for (int i = 0; i < 300 && !used.empty(); ++i) giveBack();
        for (int i = 0; i < 30 && !used.empty(); ++i) take();
        fDatabase.commit(round % 3 == 2 ? kKivCommitAll : kKivCommitChanges);
        if (round % 2 == 1) fDatabase.reopen();
        ASSERT_NO_FATAL_FAILURE(audit(used)) << "round " << round;
        mostExtents = std::max(mostExtents, listed().size());
    }
    EXPECT_GT(mostExtents, 1024U) << "the tree should have had three levels";
}

TEST_F(FreeList, ALeafThatTakesItsOwnLastExtentIsNotMovedThere) {
    fDatabase.commit();
    const int32_t leafLength = CKivFreeList().getFileLength(fDatabase->getOutputFormat());
    reserve(leafLength + 8);
    release(0, leafLength);
    ASSERT_EQ(listed(), (Extents{{0, uint32_t(leafLength)}}));
    fDatabase.commit(kKivCommitAll);
    fDatabase.reopen();
    audit({{uint32_t(leafLength), 8}});
}

// The last of three leaves holds one extent, just large enough for a leaf, and the leaf before it
// is full. Compacting the last leaf takes that extent and so empties it, and giving the extent back
// splits the full leaf, which makes a new last leaf at the end of the file.
TEST_F(FreeList, ACompactionThatEmptiesALeafBehindAFullOneComesToAnEnd) {
    fDatabase.commit();
    const auto leafLength =
        static_cast<uint32_t>(CKivFreeList().getFileLength(fDatabase->getOutputFormat()));
    constexpr uint32_t kLeafCapacity = 32;
    // Released in file order, small extents with used bytes between them fill two leaves, and
    // both lie before the extent that is released last.
    Extents used;
    reserve(16);
    release(0, 8);
    used.emplace_back(8, 8);
    const uint32_t small = fDatabase->getSpace(16 * (2 * kLeafCapacity - 1)) - fBase;
    for (uint32_t i = 0; i < 2 * kLeafCapacity - 1; ++i) {
        release(small + 16 * i, 8);
        used.emplace_back(small + 16 * i + 8, 8);
    }
    const uint32_t last = fDatabase->getSpace(static_cast<int32_t>(leafLength) + 8) - fBase;
    release(last, static_cast<int32_t>(leafLength));
    used.emplace_back(last + leafLength, 8);
    ASSERT_EQ(listed().size(), 2 * kLeafCapacity + 1);
    ASSERT_EQ(root()->getCount(), 3);

    fDatabase.commit(kKivCommitAll);
    fDatabase.reopen();
    audit(used);
}

// The last leaf is full and so is the branch above it. An extent released just past the leaf's end
// splits the leaf and the branch and grows the tree a level, with the three new nodes at the end of
// the file; two more releases join that extent to the leaf's last one, which empties the new leaf.
// The three nodes then go while the tree is busy. Given back one by one, the first of them would
// split the leaf again and the others would empty the new leaf again, without end.
struct UndoneSplit {
    const char* name;
    /// In the order of the steps: 'p' releases the extent past the leaf, 'a' the one after that,
    /// 'b' the one between the leaf's last extent and it, and 'c' commits compacting.
    const char* steps;
};

void PrintTo(const UndoneSplit& split, std::ostream* out) {
    *out << split.name;
}

class FreeListWithAnUndoneSplit : public FreeList,
                                  public testing::WithParamInterface<UndoneSplit> {};

TEST_P(FreeListWithAnUndoneSplit, CutsTheNodesOffTheFile) {
    constexpr uint32_t kLeafCapacity = 32;
    constexpr uint32_t kSmallExtents = kLeafCapacity * kLeafCapacity - 1;
    reserve(16 * kSmallExtents);
    Extents used;
    for (uint32_t i = 0; i < kSmallExtents; ++i) {
        release(16 * i, 8);
        used.emplace_back(16 * i + 8, 8);
    }
    // The last extent fills the last leaf and ends where three used granules end the file.
    const KivMark last = fDatabase->getSpace(1024) - fBase;
    release(last, 1000);
    const KivMark tail = last + 1000;
    ASSERT_EQ(root()->getCount(), kLeafCapacity);
    ASSERT_EQ(listed().size(), kLeafCapacity * kLeafCapacity);

    // Should the file grow without end, it stops here rather than at 4 GiB.
    CKivEnvironment& environment = CKivEnvironment::GetCurrent();
    const TKivScopeExit keepLimit([&environment, limit = environment.getMaxFileLength()] {
        environment.setMaxFileLength(limit);
    });
    environment.setMaxFileLength(static_cast<float>(fDatabase->getLength() + 64 * 1024));

    const auto take = [&](char step) {
        if (step == 'c') return fDatabase.commit(kKivCommitAll);
        release(tail + (step == 'p' ? 8 : step == 'a' ? 16 : 0), 8);
        if (step == 'p') {
            ASSERT_GT(fDatabase->getLength(), fBase + tail + 24) << "the split made no nodes";
        }
    };
    for (const char* step = GetParam().steps; *step != 0; ++step) {
        ASSERT_NO_THROW(take(*step)) << "the file grew to its limit at '" << *step << "'";
    }
    EXPECT_EQ(KivServicesOf(fDatabase.get())->getFreeSpace().getPending(), 0);
    EXPECT_LE(fDatabase->getLength(), fBase + last);
    audit(used);
}

INSTANTIATE_TEST_SUITE_P(FreeList, FreeListWithAnUndoneSplit,
                         testing::Values(UndoneSplit{"TheNewLeafEmptiedByTheLastRelease", "pab"},
                                         UndoneSplit{"TheNewLeafEmptiedAtOnce", "pba"},
                                         UndoneSplit{"ACompactingCommitBetween", "pcab"}),
                         [](const testing::TestParamInfo<UndoneSplit>& info) {
                             return info.param.name;
                         });

TEST_F(FreeList, ASteadyChurnOfObjectsDoesNotGrowTheFile) {
    std::mt19937 random(2);
    std::vector<KivObjectID> ids;
    const auto add = [&] {
        return fDatabase.addPerson(static_cast<int32_t>(random() % 100), std::to_string(random()))
            ->getID();
    };
    for (int i = 0; i < 200; ++i) ids.push_back(add());
    fDatabase.commit();
    const uint32_t firstLength = fDatabase->getLength();
    for (int round = 0; round < 30; ++round) {
        for (int i = 0; i < 60; ++i) {
            KivObjectID& id = ids[random() % ids.size()];
            fDatabase->removeObject(fDatabase.find(id));
            id = add();
        }
        fDatabase.commit();
    }
    EXPECT_LT(ReadFile(fDatabase.path()).size(), firstLength * 3 / 2);
}

// What a release learnt of the leaves outlives them, and the commits that change them: with only
// the branches loaded, a release reads the one leaf that takes it in.
TEST_F(FreeList, AReleaseAfterTheLeavesHaveGoneReadsOnlyTheLeafThatTakesItIn) {
    constexpr uint32_t kExtents = 3000;
    constexpr uint32_t kSpacing = 32;
    reserve(kSpacing * kExtents);
    for (uint32_t i = 0; i < kExtents; ++i) release(kSpacing * i, 8);
    // Released in ascending order, the extents fill whole leaves of 32. Each one grown here is the
    // sixth of its leaf, so that its neighbours lie in that leaf too.
    for (uint32_t i = 5; i < kExtents; i += 3 * 32) {
        fDatabase.commit();
        PurgeTree(KivServicesOf(fDatabase.get())->getFreeHead(), kKivInsistent);
        ASSERT_FALSE(root()->isLeaf());
        ASSERT_EQ(LoadedLeaves(*root()), 0);
        release(kSpacing * i + 8, 8);
        EXPECT_EQ(LoadedLeaves(*root()), 1) << i;
    }
}

// Small free extents, each its own entry in the index, so that the index takes a good part of a
// small budget. Changes that fit the budget only without it must not fail for want of memory.
TEST_F(FreeList, ItsIndexGivesWayToChangesThatNeedTheRoom) {
    constexpr int32_t kBudget = 128 * 1024;
    constexpr uint32_t kExtents = 1100;
    // With the index these would take more than the budget.
    constexpr int32_t kPersons = 500;
    reserve(16 * kExtents);
    for (uint32_t i = 0; i < kExtents; ++i) release(16 * i, 8);
    fDatabase.commit();
    // Moving the leaves that the releases made, the commit gathered the index under the roomy
    // budget. It is gathered again under the small one.
    KivServicesOf(fDatabase.get())->getFreeSpace().setIndex(nullptr);
    const ScopedBudget small(kBudget);
    const int64_t before = CKivRecyclable::FCacheUsed;
    fDatabase->getSpace(16);  // Too long for any extent, so it comes from the end of the file.
    ASSERT_GT(CKivRecyclable::FCacheUsed - before, kBudget / 8) << "the index was not gathered";

    for (int32_t age = 0; age < kPersons; ++age) fDatabase.addPerson(age);
    EXPECT_LT(CKivRecyclable::FCacheUsed, kBudget) << "the changes do not fit the budget";
    fDatabase.commit();
    fDatabase.reopen();
    EXPECT_EQ(fDatabase->getObjectCount(Person::kClassID, false), kPersons);
}

// Many extents of a few lengths, so that equal lengths pile up, checked against a scan of what
// was added: either kind of request must find the extent that a walk in file order finds.
TEST(FreeSpaceIndex, FindsTheExtentThatAWalkInFileOrderFinds) {
    constexpr uint32_t kFileLength = 1U << 24;
    constexpr std::array<uint32_t, 5> kLengths{8, 16, 24, 48, 4096};
    std::mt19937 random(11);
    CKivFreeSpaceIndex index(kFileLength);
    std::map<KivMark, uint32_t> extents;
    const auto walk = [&](uint32_t length, bool exactFit, KivMark from) {
        for (auto free = extents.lower_bound(from); free != extents.end(); ++free) {
            if (free->second == length || (!exactFit && free->second > length)) return free->first;
        }
        return KivMark{0};
    };
    for (int step = 0; step < 20'000; ++step) {
        if (extents.size() < 3000 && random() % 3 != 0) {
            const KivMark mark = (1 + random() % (kFileLength / 8 - 1)) * 8;
            const uint32_t length = kLengths[random() % kLengths.size()];
            if (extents.emplace(mark, length).second) index.add(mark, length);
        } else if (!extents.empty()) {
            auto victim = extents.lower_bound((random() % (kFileLength / 8)) * 8);
            if (victim == extents.end()) victim = extents.begin();
            index.remove(victim->first, victim->second);
            extents.erase(victim);
        }
        const uint32_t length = kLengths[random() % kLengths.size()] + (random() % 4 == 0 ? 8 : 0);
        const KivMark from = (random() % (kFileLength / 8)) * 8;
        for (const bool exactFit : {true, false}) {
            const CKivFreeSpaceIndex::Extent found = index.find(length, exactFit, from);
            ASSERT_EQ(found.mark, walk(length, exactFit, from))
                << "step " << step << ", length " << length << (exactFit ? ", exact" : "");
            if (found.mark != 0) {
                EXPECT_EQ(found.length, extents[found.mark]);
            }
        }
    }
    EXPECT_TRUE(index.isUsable());
}

}  // namespace
