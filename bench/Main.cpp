// Runs one workload on Kiv, SQLite and LMDB, prints a table and writes it as CSV.
//
// usage: kiv_bench CSV-FILE OBJECT-COUNT...
//
// The databases are made beside the CSV file.

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "Workload.h"

namespace {

// Odd, so that the sorted runs have a middle one for the median.
constexpr int kRunCount = 3;

// The zero keeps Kiv's own cache size in the second setting, which also commits twenty times as
// often.
constexpr Setting kSettings[] = {{"roomy", 512, 512, 10'000}, {"default", 0, 4, 500}};

// The order counts: the ratio column divides the first engine by the second, and the CSV header
// names its columns in this order.
constexpr struct {
    const char* name;
    Opener open;
} kEngines[] = {{"Kiv", OpenKiv}, {"SQLite", OpenSQLite}, {"LMDB", OpenLMDB}};

constexpr size_t kEngineCount = std::size(kEngines);

using Runs = std::array<std::array<Measurement, kRunCount>, kEngineCount>;

/// A process for each run, so that no run inherits the heap or the peak memory of another.
Measurement InChildProcess(auto measure) {
    // A shared mapping lets the parent see what the child writes; ordinary memory would be copied
    // at the fork.
    void* shared = mmap(nullptr, sizeof(Measurement), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) throw std::runtime_error("cannot map memory");
    // If the workload throws, the child leaves through main's handler and flushes its streams.
    // Emptying them here keeps it from printing the parent's pending text again.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        *static_cast<Measurement*>(shared) = measure();
        // Leaves without running the exit handlers or flushing the streams copied from the parent.
        _exit(EXIT_SUCCESS);
    }
    int status = 0;
    // A status other than 0 covers both a failure exit and death by a signal.
    if (child < 0 || waitpid(child, &status, 0) < 0 || status != 0) {
        throw std::runtime_error("a run failed");
    }
    const Measurement result = *static_cast<Measurement*>(shared);
    munmap(shared, sizeof(Measurement));
    return result;
}

/// The engines take turns, so that a slow minute of the machine falls on all of them.
Runs Measure(const std::string& path, const Setting& setting, int32_t count) {
    Runs runs{};
    std::printf("\n%s, %d objects:", setting.name, count);
    for (int run = 0; run < kRunCount; ++run) {
        for (size_t engine = 0; engine < kEngineCount; ++engine) {
            std::printf(" %s", kEngines[engine].name);
            runs[engine][run] = InChildProcess(
                [&] { return RunWorkload(kEngines[engine].open, path, setting, count); });
            // The digest depends on the records and their order, so every run of every engine is
            // held to the first run of the first engine.
            if (runs[engine][run].digest != runs[0][0].digest) {
                throw std::runtime_error("the engines read different data");
            }
        }
    }
    return runs;
}

/// Prints the median of one figure for each engine, and answers them.
std::array<double, kEngineCount> PrintRow(const char* label, const Runs& runs, auto figure) {
    std::array<double, kEngineCount> medians{};
    std::printf("%-16s", label);
    for (size_t engine = 0; engine < kEngineCount; ++engine) {
        std::array<double, kRunCount> values{};
        std::transform(runs[engine].begin(), runs[engine].end(), values.begin(), figure);
        std::sort(values.begin(), values.end());
        // Times of 3.1, 9.0 and 2.9 sort to 2.9, 3.1 and 9.0, and index 1 answers 3.1, so one slow
        // run does not shift the figure.
        medians[engine] = values[kRunCount / 2];
        std::printf("%10.2f", medians[engine]);
    }
    // Below 1, Kiv has the lower figure.
    std::printf("%14.2f\n", medians[0] / medians[1]);
    return medians;
}

// The phase times go to both the table and the CSV; file size and peak memory are only printed.
void Report(const Runs& runs, const Setting& setting, int32_t count, std::ostream& csv) {
    std::printf("\n%-16s", "us an operation");
    for (const auto& engine : kEngines) std::printf("%10s", engine.name);
    std::printf("%14s\n", "Kiv / SQLite");
    for (size_t phase = 0; phase < kPhaseNames.size(); ++phase) {
        const auto medians = PrintRow(kPhaseNames[phase], runs, [&](const Measurement& run) {
            return run.microseconds[phase];
        });
        csv << setting.name << ',' << count << ',' << kPhaseNames[phase];
        for (const double median : medians) csv << ',' << median;
        // The flush keeps finished rows if a later run fails, and leaves nothing buffered for a
        // forked child to write twice.
        csv << std::endl;
    }
    PrintRow("file, MB", runs, [](const Measurement& run) { return run.fileMegabytes; });
    PrintRow("peak memory, MB", runs, [](const Measurement& run) { return run.peakMegabytes; });
}

}  // namespace

int main(int argc, char** argv) try {
    if (argc < 3) throw std::runtime_error("usage: kiv_bench CSV-FILE OBJECT-COUNT...");
    const std::string csvPath = argv[1];
    std::ofstream csv;
    // Set before the open, so that a path that cannot be written throws at once.
    csv.exceptions(std::ios::failbit | std::ios::badbit);
    csv.open(csvPath);
    csv << "setting,objects,phase,kiv_us,sqlite_us,lmdb_us" << std::endl;
    for (const Setting& setting : kSettings) {
        for (int argument = 2; argument < argc; ++argument) {
            const int32_t count = std::stoi(argv[argument]);
            // The workload samples a tenth of the objects. With 9 that rounds to 0, and the time
            // for each operation would be divided by zero.
            if (count < 10) throw std::runtime_error("the workload needs at least 10 objects");
            Report(Measure(csvPath + ".db", setting, count), setting, count, csv);
        }
    }
    return EXIT_SUCCESS;
} catch (const std::exception& error) {
    std::fprintf(stderr, "\n%s\n", error.what());
    return EXIT_FAILURE;
}
