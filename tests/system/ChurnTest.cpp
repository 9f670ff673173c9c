// Objects of mixed sizes come, change and go, and the file has to stay near the size of what it
// holds. Each run draws a seed and prints it; KIV_CHURN_SEED replays a run and KIV_CHURN_SCALE
// makes the runs under plain commits that many times longer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/FileCheck.h"
#include "tests/support/TestDatabase.h"
#include "tests/system/Schema.h"

namespace {

[[maybe_unused]] const bool gRegistered = (RegisterSchema(), true);

constexpr uint32_t kGranule = 8;

/// What the trees of a database of a few thousand objects take.
constexpr uint32_t kTreeAllowance = 16 * 1024;

/// What a plain commit may need beyond twice the live data: the trees, and the new records and
/// blobs of a commit, which take space before those that they replace give theirs back.
constexpr uint32_t kCommitAllowance = 64 * 1024;

uint32_t Rounded(size_t bytes) {
    return static_cast<uint32_t>((bytes + kGranule - 1) / kGranule * kGranule);
}

int32_t FromEnvironment(const char* name, int32_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr ? static_cast<int32_t>(std::strtol(text, nullptr, 0)) : fallback;
}

uint32_t ChooseSeed() {
    const auto seed = static_cast<uint32_t>(
        FromEnvironment("KIV_CHURN_SEED", static_cast<int32_t>(std::random_device()())));
    std::printf("churn seed %u (KIV_CHURN_SEED=%u replays it)\n", seed, seed);
    return seed;
}

/// A database of roots whose data blobs and note texts have random lengths, and what it should
/// hold.
class Churn {
public:
    explicit Churn(uint32_t seed) : fRandom(seed) {}

    void add(int32_t mostData, int32_t mostNote) {
        const TKivSwizzler<Root> root = fDb.add<Root>(static_cast<int32_t>(fRandom() % 1000));
        fLive[root->getID()] = {};
        rewrite(root, mostData, mostNote);
    }

    void removeOne() {
        const auto place = pick();
        fDb->removeObject(fDb.find<Root>(place->first));
        fLive.erase(place);
    }

    void rewriteOne(int32_t mostData, int32_t mostNote) {
        rewrite(fDb.find<Root>(pick()->first), mostData, mostNote);
    }

    /// Removes all objects but every `kept`th in the order of their IDs, which is the order in
    /// which they were added.
    void thin(int kept) {
        int position = 0;
        for (auto place = fLive.begin(); place != fLive.end(); ++position) {
            if (position % kept == 0) {
                ++place;
                continue;
            }
            fDb->removeObject(fDb.find<Root>(place->first));
            place = fLive.erase(place);
        }
    }

    void commit(uint16_t flags = kKivCommitChanges) {
        fDb.commit(flags);
        fPeakLive = std::max(fPeakLive, liveBytes());
    }

    uint32_t fileLength() const {
        return static_cast<uint32_t>(std::filesystem::file_size(fDb.path()));
    }

    /// The bytes that the records and blobs of the live objects take.
    uint32_t liveBytes() const {
        uint32_t bytes = 0;
        for (const auto& [id, object] : fLive) bytes += object.bytes;
        return bytes;
    }
    uint32_t peakLive() const { return fPeakLive; }
    size_t liveCount() const { return fLive.size(); }

    /// The audit accounts for every byte of the file, and the file holds the live objects.
    void audit() const {
        const FileAudit audit = CheckFile(fDb.path(), ClaimSchemaRecord);
        std::string problems;
        for (const std::string& problem : audit.problems()) problems += "\n" + problem;
        ASSERT_TRUE(audit.problems().empty()) << problems;
        std::set<KivObjectID> live;
        for (const auto& [id, object] : fLive) live.insert(id);
        ASSERT_EQ(audit.objects().at(Root::kClassID), live);
    }

    /// Reads every live object back.
    void verify() const {
        for (const auto& [id, object] : fLive) {
            const TKivSwizzler<Root> root = fDb.find<Root>(id);
            ASSERT_TRUE(root) << id;
            ASSERT_EQ(root->data(), object.data) << id;
            ASSERT_EQ(root->note(), object.note) << id;
        }
    }

    const ScratchDatabase& db() const { return fDb; }

private:
    struct Object {
        std::string data;
        std::string note;
        uint32_t bytes = 0;
    };

    std::map<KivObjectID, Object>::iterator pick() {
        const KivObjectID last = fLive.rbegin()->first;
        auto place = fLive.lower_bound(static_cast<KivObjectID>(fRandom() % (last + 1)));
        return place != fLive.end() ? place : fLive.begin();
    }

    std::string text(int32_t most) {
        const auto length = most > 0 ? fRandom() % static_cast<uint32_t>(most + 1) : 0;
        return std::string(length, static_cast<char>('a' + fRandom() % 26));
    }

    void rewrite(const TKivSwizzler<Root>& root, int32_t mostData, int32_t mostNote) {
        Object& object = fLive.at(root->getID());
        if (mostData > 0) {
            object.data = text(mostData - 1) + 'd';
            root->setData(object.data);
        }
        object.note = text(mostNote);
        root->setNote(object.note);
        object.bytes = Rounded(root->getFileLength(fDb->getOutputFormat())) +
                       Rounded(object.data.size()) +
                       (object.note.empty() ? 0 : Rounded(object.note.size() + 1));
    }

    ScratchDatabase fDb;
    std::mt19937 fRandom;
    std::map<KivObjectID, Object> fLive;
    uint32_t fPeakLive = 0;
};

/// The file at each commit, and the live data at its largest so far.
struct Sizes {
    uint32_t file;
    uint32_t peakLive;
};

/// Checks that the file stays within twice the live data and the trees, and that it grows no more
/// over the second half of the run than the live data lets it.
void ExpectNoGrowth(const std::vector<Sizes>& sizes) {
    const size_t half = sizes.size() / 2;
    uint32_t firstHalf = 0;
    for (size_t commit = 0; commit < sizes.size(); ++commit) {
        const Sizes& at = sizes[commit];
        ASSERT_LE(at.file, 2 * at.peakLive + kCommitAllowance)
            << "commit " << commit << ", live data at most " << at.peakLive;
        if (commit < half) firstHalf = std::max(firstHalf, at.file);
    }
    const uint32_t liveGrowth = sizes.back().peakLive - sizes[half].peakLive;
    for (size_t commit = half; commit < sizes.size(); ++commit) {
        ASSERT_LE(sizes[commit].file, firstHalf + 2 * liveGrowth + kTreeAllowance)
            << "commit " << commit << " of " << sizes.size();
    }
}

const int32_t gScale = FromEnvironment("KIV_CHURN_SCALE", 1);

// About 200 objects, each with a blob of up to 4,000 bytes and a text of up to 1,500 characters,
// replaced and rewritten at random.
TEST(Churn, ObjectsOfMixedSizesKeepTheFileNearTheirData) {
    constexpr int kObjects = 200;
    constexpr int kChangesPerRound = 60;
    constexpr int32_t kMostData = 4000;
    constexpr int32_t kMostNote = 1500;
    const int rounds = 1000 * gScale;
    const uint32_t seed = ChooseSeed();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Churn churn(seed);
    std::mt19937 random(seed + 1);
    for (int i = 0; i < kObjects; ++i) churn.add(kMostData, kMostNote);
    churn.commit();

    std::vector<Sizes> sizes;
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < kChangesPerRound; ++i) {
            if (random() % 2 == 0) {
                churn.removeOne();
                churn.add(kMostData, kMostNote);
            } else {
                churn.rewriteOne(kMostData, kMostNote);
            }
        }
        churn.commit();
        sizes.push_back({churn.fileLength(), churn.peakLive()});
    }
    ASSERT_NO_FATAL_FAILURE(ExpectNoGrowth(sizes));
    ASSERT_NO_FATAL_FAILURE(churn.audit());
    churn.db().reopen();
    ASSERT_NO_FATAL_FAILURE(churn.verify());
}

// Many objects with texts alone, a twentieth of them removed, added and rewritten in each commit.
TEST(Churn, ManyObjectsChangedByTheHundredKeepTheFileNearTheirData) {
    constexpr int kObjects = 2000;
    constexpr int kChangesPerCommit = kObjects / 20;
    constexpr int32_t kMostNote = 400;
    const int commits = 300 * gScale;
    const uint32_t seed = ChooseSeed();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Churn churn(seed);
    for (int i = 0; i < kObjects; ++i) churn.add(0, kMostNote);
    churn.commit();

    std::vector<Sizes> sizes;
    for (int commit = 0; commit < commits; ++commit) {
        for (int i = 0; i < kChangesPerCommit; ++i) churn.removeOne();
        for (int i = 0; i < kChangesPerCommit; ++i) churn.add(0, kMostNote);
        for (int i = 0; i < kChangesPerCommit; ++i) churn.rewriteOne(0, kMostNote);
        churn.commit();
        sizes.push_back({churn.fileLength(), churn.peakLive()});
    }
    ASSERT_NO_FATAL_FAILURE(ExpectNoGrowth(sizes));
    ASSERT_NO_FATAL_FAILURE(churn.audit());
}

/// Adds many objects and removes most of them, so that those left are spread over the file and
/// only moving them forward can shorten it. Answers the file's length then.
uint32_t SpreadThinly(Churn& churn) {
    constexpr int kObjects = 2000;
    constexpr int kKeptEach = 10;
    constexpr int32_t kMostData = 2000;
    constexpr int32_t kMostNote = 500;
    for (int i = 0; i < kObjects; ++i) churn.add(kMostData, kMostNote);
    churn.commit();
    churn.thin(kKeptEach);
    churn.commit();
    return churn.fileLength();
}

/// Reads every root through a cursor in `order`, or in the order of their IDs for none, and
/// answers how many it read.
size_t ReadEveryRoot(const ScratchDatabase& db, const CKivOrder* order) {
    TKivSwizzler<CKivIterator> cursor;
    db->getIterator(cursor, Root::kClassID, true, nullptr, order);
    size_t read = 0;
    TKivSwizzler<Root> root;
    for (cursor->currentObject(root); cursor->more(); cursor->nextObject(root)) ++read;
    return read;
}

/// Commits once with `kKivCommitAll`, and expects the file, which had grown to `grown`, back near
/// the live data, whole and holding every live object.
void ExpectCompactedNearTheData(Churn& churn, uint32_t grown) {
    churn.commit(kKivCommitAll);
    EXPECT_LE(churn.fileLength(), churn.liveBytes() + kTreeAllowance)
        << "grown to " << grown << " for live data of " << churn.liveBytes();
    ASSERT_NO_FATAL_FAILURE(churn.audit());
    churn.db().reopen();
    ASSERT_NO_FATAL_FAILURE(churn.verify());
}

TEST(Churn, ACompactingCommitBringsAFileBackNearItsData) {
    const uint32_t seed = ChooseSeed();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Churn churn(seed);
    const uint32_t grown = SpreadThinly(churn);
    ASSERT_GT(grown, 4 * churn.liveBytes()) << "the file should hold more free space than data";

    // Everything is still in memory, where a compacting commit finds what it moves.
    ExpectCompactedNearTheData(churn, grown);
}

// After a reopen the objects and the index nodes lie unread; a walk of every index of the class
// brings them into memory, and one compacting commit then moves them forward.
TEST(Churn, AReopenedFileComesBackNearItsDataOnceItsIndicesAreWalked) {
    const uint32_t seed = ChooseSeed();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Churn churn(seed);
    const uint32_t grown = SpreadThinly(churn);
    ASSERT_GT(grown, 4 * churn.liveBytes()) << "the file should hold more free space than data";
    churn.db().reopen();

    const CKivOrder byRank{kRankTag};
    for (const CKivOrder* order : {static_cast<const CKivOrder*>(nullptr), &byRank}) {
        ASSERT_EQ(ReadEveryRoot(churn.db(), order), churn.liveCount());
    }
    ExpectCompactedNearTheData(churn, grown);
}

}  // namespace
