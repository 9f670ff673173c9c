// Objects of mixed sizes come, change and go, and the file has to stay near the size of what it
// holds. Each run draws a seed and prints it; KIV_CHURN_SEED replays a run.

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

    void commit(uint16_t flags = kKivCommitChanges) { fDb.commit(flags); }

    uint32_t fileLength() const {
        return static_cast<uint32_t>(std::filesystem::file_size(fDb.path()));
    }

    /// The bytes that the records and blobs of the live objects take.
    uint32_t liveBytes() const {
        uint32_t bytes = 0;
        for (const auto& [id, object] : fLive) bytes += object.bytes;
        return bytes;
    }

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
};

// Most objects go and those left are spread over the file, so that only moving them forward can
// shorten it.
TEST(Churn, ACompactingCommitBringsAFileBackNearItsData) {
    constexpr int kObjects = 2000;
    constexpr int kKeptEach = 10;
    constexpr int32_t kMostData = 2000;
    constexpr int32_t kMostNote = 500;
    const uint32_t seed = ChooseSeed();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Churn churn(seed);
    for (int i = 0; i < kObjects; ++i) churn.add(kMostData, kMostNote);
    churn.commit();
    churn.thin(kKeptEach);
    churn.commit();
    const uint32_t grown = churn.fileLength();
    ASSERT_GT(grown, 4 * churn.liveBytes()) << "the file should hold more free space than data";

    // Everything is still in memory, where a compacting commit finds what it moves.
    churn.commit(kKivCommitAll);
    EXPECT_LE(churn.fileLength(), churn.liveBytes() + kTreeAllowance)
        << "grown to " << grown << " for live data of " << churn.liveBytes();
    ASSERT_NO_FATAL_FAILURE(churn.audit());
    churn.db().reopen();
    ASSERT_NO_FATAL_FAILURE(churn.verify());
}

}  // namespace
