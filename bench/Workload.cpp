/*
 * Drives one engine through a fixed series of timed phases, then checks the file and gathers the
 * figures. The records and the random choices derive from fixed seeds, so each engine meets the
 * same work. What is read goes into one digest shared by the phases, which lets the caller compare
 * engines.
 */
#include "Workload.h"

#include <sys/resource.h>

#include <bit>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

constexpr int32_t kRangeCount = 1000;
// Ages spread over as many values as there are records, so a range finds about 100 of them, fewer
// where it runs past the highest age.
constexpr int32_t kRangeWidth = 100;

// Each step can be undone, as the factors are odd, so different inputs never give the same result.
uint64_t Scramble(uint64_t bits) {
    bits = (bits ^ (bits >> 32)) * 0x9E3779B97F4A7C15;
    bits = (bits ^ (bits >> 29)) * 0xD1342543DE82EF95;
    return bits ^ (bits >> 32);
}

double MicrosecondsEach(int32_t operations, auto work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double, std::micro> spent =
        std::chrono::steady_clock::now() - start;
    return spent.count() / operations;
}

double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux counts ru_maxrss in KiB. It is the peak of the whole process so far.
    return static_cast<double>(usage.ru_maxrss) / 1024;
}

class Workload {
public:
    Workload(Opener open, const std::string& path, const Setting& setting, int32_t count)
        : fOpen(open), fPath(path), fSetting(setting), fCount(count), fSample(count / 10) {}

    Measurement run() {
        Measurement result{};
        // A braced list is evaluated left to right, so this is the order in which the phases run,
        // and it has to match kPhaseNames. The second byID repeats the reads of the first with the
        // cache already filled.
        result.microseconds = {insert(), byID(), byID(),   byName(),
                               range(),  scan(), update(), remove()};
        // Closes the engine as well, so the file is complete when its size is taken, and the final
        // scan counts in the digest.
        verify();
        result.digest = fDigest.value();
        result.fileMegabytes = static_cast<double>(std::filesystem::file_size(fPath)) / (1 << 20);
        result.peakMegabytes = PeakMegabytes();
        return result;
    }

private:
    double insert() {
        reopen();
        const double time =
            writing(fCount, [&](int32_t i) { fEngine->insert(MakeRecord(i + 1, fCount)); });
        // Outside the timing; the reads that follow start with a newly opened engine.
        reopen();
        return time;
    }

    double byID() {
        // Reseeding makes both calls draw the same IDs. The later phases continue the sequence.
        fRandom.seed(1);
        return reading(fSample, [&] { fEngine->readByID(randomID(), fDigest); });
    }

    double byName() {
        return reading(fSample,
                       [&] { fEngine->readByName(MakeRecord(randomID(), fCount).name, fDigest); });
    }

    double range() {
        return reading(kRangeCount, [&] {
            const int32_t lowest = randomAge();
            fEngine->readAges(lowest, lowest + kRangeWidth - 1, fDigest);
        });
    }

    double scan() {
        return reading(1, [&] { fEngine->readAll(fDigest); }) / fCount;
    }

    double update() {
        return writing(fSample, [&](int32_t) {
            // Drawn in a statement of its own, since C++ does not fix the order in which arguments
            // are evaluated.
            const int32_t id = randomID();
            fEngine->setAge(id, randomAge());
        });
    }

    double remove() {
        // IDs start at 1, hence the extra element. Drawing again on a repeat matters, as removing
        // a record twice throws in Kiv and LMDB.
        std::vector<bool> removed(fCount + 1);
        return writing(fSample, [&](int32_t) {
            int32_t id = randomID();
            while (removed[id]) id = randomID();
            removed[id] = true;
            fEngine->remove(id);
        });
    }

    /// Shows that the updates and removals reached the file.
    void verify() {
        reopen();
        const int64_t before = fDigest.count();
        scan();
        fEngine.reset();
        // With 1000 objects, 100 are removed and the scan has to add 900.
        if (fDigest.count() - before != fCount - fSample) {
            throw std::runtime_error("wrong number of records at the end");
        }
    }

    double reading(int32_t operations, auto read) {
        return MicrosecondsEach(operations, [&] {
            fEngine->begin(false);
            for (int32_t i = 0; i < operations; ++i) read();
            fEngine->commit();
        });
    }

    double writing(int32_t operations, auto change) {
        return MicrosecondsEach(operations, [&] {
            for (int32_t done = 0; done < operations;) {
                // With 1250 changes and 500 a commit, the batches end at 500, 1000 and 1250. The
                // commits are part of the time.
                const int32_t end = std::min(operations, done + fSetting.changesPerCommit);
                fEngine->begin(true);
                while (done < end) change(done++);
                fEngine->commit();
            }
        });
    }

    void reopen() {
        // The old engine has to close first; the assignment alone would open the file while it is
        // still open.
        fEngine.reset();
        fEngine = fOpen(fPath, fSetting);
    }

    int32_t randomAge() { return static_cast<int32_t>(fRandom() % fCount); }
    int32_t randomID() { return randomAge() + 1; }

    Opener fOpen;
    std::string fPath;
    Setting fSetting;
    int32_t fCount;
    int32_t fSample;
    std::unique_ptr<Engine> fEngine;
    std::mt19937_64 fRandom;
    Digest fDigest;
};

}  // namespace

void Digest::add(int32_t id, int32_t age, const char* name, double score) {
    // Reads exactly 16 bytes, whatever they hold, so the name must be at least that long.
    std::array<uint64_t, kNameLength / sizeof(uint64_t)> words;
    std::memcpy(words.data(), name, kNameLength);
    // Scrambling the running value before the next record is added makes the order count. ID and
    // age fill separate halves of the 64 bits.
    fValue = Scramble(fValue + id + (static_cast<uint64_t>(age) << 32));
    fValue += words[0] + std::rotl(words[1], 3) + std::bit_cast<uint64_t>(score);
    ++fCount;
}

Record MakeRecord(int32_t id, int32_t count) {
    uint64_t bits = Scramble(id);
    // The score is a 24-bit number of eighths, which a double holds exactly, so it comes back from
    // each database unchanged.
    Record record{id, static_cast<int32_t>(bits % count), {}, static_cast<double>(bits >> 40) / 8};
    for (int i = 0; i < kNameLength; ++i) {
        // Fresh bits at letters 0 and 8 last for eight letters, each division by 26 exposing the
        // next. The last element of the name stays zero and ends it.
        bits = i % 8 == 0 ? Scramble(bits + id) : bits / 26;
        record.name[i] = static_cast<char>('a' + bits % 26);
    }
    return record;
}

Measurement RunWorkload(Opener open, const std::string& path, const Setting& setting,
                        int32_t count) {
    // A file left by an earlier run would already hold records; a missing one is no error.
    std::filesystem::remove(path);
    const Measurement result = Workload(open, path, setting, count).run();
    std::filesystem::remove(path);
    return result;
}
