// One scripted workload, repeated with the k-th call of one kind to the file failing, for every k.
// The calls are wrapped at link time, so the engine meets the failures where the system would
// report them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kiv/storage/ContainerStream.h"
#include "tests/support/FileCheck.h"
#include "tests/support/TestDatabase.h"
#include "tests/system/Schema.h"

namespace {

enum class Fault { kNone, kRead, kWrite, kShortWrite, kTruncate, kSync };

/// The call that is to fail: the `countdown`-th of its kind from now.
struct Injector {
    Fault fault = Fault::kNone;
    int countdown = 0;
    bool fired = false;
    bool refuseWrites = false;  // after a short write: the medium is full

    bool fires(Fault kind) {
        if (fault != kind || fired || --countdown > 0) return false;
        fired = true;
        return true;
    }
};

Injector gInjector;

}  // namespace

extern "C" {
ssize_t __real_pread64(int descriptor, void* buffer, size_t count, off_t offset);
ssize_t __real_pwrite64(int descriptor, const void* buffer, size_t count, off_t offset);
ssize_t __real_write(int descriptor, const void* buffer, size_t count);
int __real_ftruncate64(int descriptor, off_t length);
int __real_fdatasync(int descriptor);

ssize_t __wrap_pread64(int descriptor, void* buffer, size_t count, off_t offset) {
    if (gInjector.fires(Fault::kRead)) {
        errno = EIO;
        return -1;
    }
    return __real_pread64(descriptor, buffer, count, offset);
}

/// A write fails outright, or writes half of its bytes and leaves the medium full.
ssize_t FailWrite(size_t count, const std::function<ssize_t(size_t)>& write) {
    if (gInjector.refuseWrites) {
        errno = ENOSPC;
        return -1;
    }
    if (gInjector.fires(Fault::kWrite)) {
        errno = EIO;
        return -1;
    }
    if (gInjector.fires(Fault::kShortWrite)) {
        gInjector.refuseWrites = true;
        if (count > 1) return write(count / 2);
        errno = ENOSPC;
        return -1;
    }
    return write(count);
}

ssize_t __wrap_pwrite64(int descriptor, const void* buffer, size_t count, off_t offset) {
    return FailWrite(
        count, [&](size_t part) { return __real_pwrite64(descriptor, buffer, part, offset); });
}

ssize_t __wrap_write(int descriptor, const void* buffer, size_t count) {
    return FailWrite(count, [&](size_t part) { return __real_write(descriptor, buffer, part); });
}

int __wrap_ftruncate64(int descriptor, off_t length) {
    if (gInjector.fires(Fault::kTruncate)) {
        errno = EIO;
        return -1;
    }
    return __real_ftruncate64(descriptor, length);
}

int __wrap_fdatasync(int descriptor) {
    if (gInjector.fires(Fault::kSync)) {
        errno = EIO;
        return -1;
    }
    return __real_fdatasync(descriptor);
}
}

namespace {

[[maybe_unused]] const bool gRegistered = (RegisterSchema(), true);

using Ranks = std::map<KivObjectID, int32_t>;

std::string DataFor(int32_t rank) {
    return std::string(static_cast<size_t>(rank % 5 * 300), static_cast<char>('a' + rank % 26));
}

/// The workload's database and what its last successful commit holds.
class Workload {
public:
    explicit Workload(const ScratchDatabase& db) : fDb(db) {}

    /// The steps, each with whether it commits.
    std::vector<std::pair<std::function<void()>, bool>> steps() {
        return {
            {[this] { add(1, 120); }, false},  {[this] { commit(kKivCommitChanges); }, true},
            {[this] { change(); }, false},     {[this] { commit(kKivCommitAll); }, true},
            {[this] { reopen(); }, false},     {[this] { expectCommitted(); }, false},
            {[this] { add(500, 40); }, false}, {[this] { commit(kKivCommitChanges); }, true},
        };
    }

    void add(int32_t from, int32_t count) {
        for (int32_t rank = from; rank < from + count; ++rank) {
            const TKivSwizzler<Root> root = new Root(rank);
            root->setData(DataFor(rank));
            fDb->addObject(root);
            fLive[root->getID()] = rank;
        }
    }

    void change() {
        for (auto entry = fLive.begin(); entry != fLive.end();) {
            const TKivSwizzler<Root> root = fDb.find<Root>(entry->first);
            if (entry->first % 3 == 0) {
                fDb->removeObject(root);
                entry = fLive.erase(entry);
                continue;
            }
            entry->second += 1000;
            root->setRank(entry->second);
            root->setData(DataFor(entry->second));
            ++entry;
        }
    }

    void commit(uint16_t flags) {
        if (!fDb->commit(flags)) throw std::runtime_error("commit answered false");
        fCommitted = fLive;
    }

    void reopen() {
        fDb->close();
        fLive = fCommitted;
        fDb.open();
    }

    void expectCommitted() const {
        ASSERT_EQ(fDb->getObjectCount(Root::kClassID), static_cast<int32_t>(fCommitted.size()));
        for (const auto& [id, rank] : fCommitted) {
            const TKivSwizzler<Root> root = fDb.find<Root>(id);
            ASSERT_TRUE(root) << id;
            ASSERT_EQ(root->rank(), rank) << id;
            ASSERT_TRUE(root->data() == DataFor(rank)) << id;
        }
        fDb->getIterator(fCursor, Root::kClassID, true, nullptr, &kByRank);
        ASSERT_EQ(IDsOf(fCursor).size(), fCommitted.size());
        fCursor = nullptr;
    }

    /// Closes whatever state the failure left, and expects the file to hold the last commit.
    void expectRecovered() {
        fDb->close();
        fLive = fCommitted;
        fDb.open();
        expectCommitted();
        const FileAudit audit = CheckFile(fDb.path());
        ASSERT_TRUE(audit.problems().empty()) << audit.problems().front();
    }

private:
    static inline const CKivOrder kByRank{kRankTag};

    const ScratchDatabase& fDb;
    Ranks fLive;
    Ranks fCommitted;
    mutable TKivSwizzler<CKivIterator> fCursor;
};

/// Runs the workload with the k-th call of a kind failing, and answers false when it ran out of
/// calls before the k-th. A commit that failed is committed again or not, as `commitAgain` says.
bool RunWithFault(Fault fault, int k, const char* message, bool commitAgain) {
    const ScratchDatabase db;
    const ScopedBudget small(192 * 1024);
    Workload workload(db);
    gInjector = {fault, k};
    const auto steps = workload.steps();
    for (size_t step = 0; step < steps.size(); ++step) {
        testing::internal::CaptureStdout();
        int thrown = 0;
        try {
            steps[step].first();
        } catch (int code) {
            thrown = code;
        }
        const std::string printed = testing::internal::GetCapturedStdout();
        if (!gInjector.fired) {
            EXPECT_EQ(thrown, 0) << "step " << step << " failed by itself: " << printed;
            if (thrown != 0) return false;
            continue;
        }
        // The failure belongs to this step, and it must be reported.
        gInjector = {};
        EXPECT_EQ(thrown, kKivFailure) << "step " << step;
        EXPECT_EQ(printed, std::string(message) + "\n") << "step " << step;
        const bool isCommit = steps[step].second;
        // Commits write in place: until one that failed is made again, the file may hold part of
        // it, and nothing is promised of it.
        if (isCommit && !commitAgain) return true;
        try {
            if (isCommit) workload.commit(kKivCommitChanges);
            workload.expectRecovered();
        } catch (int code) {
            ADD_FAILURE() << "step " << step << " could not recover: it threw " << code;
        }
        return true;
    }
    gInjector = {};
    return false;
}

void RunWithEveryFault(bool commitAgain) {
    const struct {
        const char* name;
        Fault fault;
        const char* message;
    } kinds[] = {
        {"read", Fault::kRead, kKivReadFailedMessage},
        {"write", Fault::kWrite, kKivWriteFailedMessage},
        {"short write", Fault::kShortWrite, kKivWriteFailedMessage},
        {"truncate", Fault::kTruncate, "Failed to ftruncate file in KivSetFileLength!"},
        {"sync", Fault::kSync, "File flush buffer failed"},
    };
    for (const auto& kind : kinds) {
        int k = 1;
        for (; !testing::Test::HasFailure(); ++k) {
            SCOPED_TRACE(testing::Message() << kind.name << " number " << k);
            if (!RunWithFault(kind.fault, k, kind.message, commitAgain)) break;
        }
        EXPECT_GT(k, 1) << "no " << kind.name << " took place";
    }
}

// Every failed call is reported, and one that is not a commit loses nothing committed: closed and
// opened again, the file holds the last commit.
TEST(FailingIO, EveryFailedCallIsReportedAndOneOutsideACommitLosesNothing) {
    RunWithEveryFault(false);
}

// A failed commit that is made again, once the call no longer fails, leaves the file as that commit
// should, whatever part of the first try it already held.
TEST(FailingIO, AFailedCommitThatIsMadeAgainLosesNothing) {
    RunWithEveryFault(true);
}

}  // namespace
