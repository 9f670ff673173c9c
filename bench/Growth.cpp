// Times, on Kiv alone, the operations whose cost could grow with the size of the database. Each
// is timed at two sizes, the second four times the first, and the ratio of the two times an
// operation tells how it grows: near 1 it does not, near 4 each operation walks the whole
// database, so that doing it for every object is quadratic.
//
// usage: kiv_growth OBJECT-COUNT [TEXT]
//
// With a text, only the cases whose name holds it run, as for profiling one.
//
// The smaller size is a twentieth of the benchmark's object count, within limits that keep both
// small runs quick and large ones within minutes.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "kiv/keys/ComplexKey.h"
#include "kiv/keys/TypeKey.h"
#include "tests/database/OldFile.h"

namespace {

constexpr int32_t kGrowth = 4;
constexpr int kRuns = 3;
constexpr int32_t kShareOfObjectCount = 20;
constexpr int32_t kSmallestSize = 2'000;
constexpr int32_t kLargestSize = 50'000;

constexpr int32_t kRoomyBudget = 512 * 1024 * 1024;
constexpr int32_t kAddsPerCommit = 10'000;
/// The budget of a size when it is the budget that grows: room for about all objects of the size
/// while they are changed, and for about a quarter of them once they are committed.
constexpr int32_t kBudgetBytesPerObject = 256;
constexpr int32_t kCommittedBytesPerObject = 64;
constexpr int32_t kLeastBudget = 512 * 1024;
constexpr int32_t kSmallCommit = 500;

/// The repetitions of a search, and where the searches fall.
constexpr int32_t kSearches = 1000;
constexpr int32_t kLowestSearchedAge = 20;
constexpr int32_t kRangeWidth = 20;

double MicrosecondsEach(int64_t operations, auto work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double, std::micro> spent =
        std::chrono::steady_clock::now() - start;
    return spent.count() / static_cast<double>(operations);
}

void Require(bool condition, const char* what) {
    if (!condition) throw std::runtime_error(what);
}

/// Every person has an even age, so that odd ones miss.
int32_t AgeOf(int32_t person) {
    return 2 * person;
}

TKivSwizzler<Person> AddPerson(const ScratchDatabase& db, int32_t person) {
    return db.addPerson(AgeOf(person), "person " + std::to_string(person), person);
}

/// Adds people with the object IDs 1 to `count`, committing as it goes.
void Fill(const ScratchDatabase& db, int32_t count) {
    for (int32_t person = 0; person < count; ++person) {
        AddPerson(db, person);
        if ((person + 1) % kAddsPerCommit == 0) db.commit();
    }
    db.commit();
}

double AddThenRemoveInOneTransaction(int32_t size) {
    const ScopedBudget roomy(kRoomyBudget);
    const ScratchDatabase db;
    std::vector<TKivSwizzler<Person>> people;
    people.reserve(size);
    const double time = MicrosecondsEach(2 * int64_t{size}, [&] {
        for (int32_t person = 0; person < size; ++person) people.push_back(AddPerson(db, person));
        for (const TKivSwizzler<Person>& person : people) db->removeObject(person);
        db.commit();
    });
    Require(db->getObjectCount() == 0, "objects were left behind");
    return time;
}

/// Every other object is removed and committed, so that the file has a free extent for each.
double AddAfterScatteredRemovals(int32_t size) {
    const ScopedBudget roomy(kRoomyBudget);
    const ScratchDatabase db;
    Fill(db, size);
    for (KivObjectID id = 1; id <= size; id += 2) db->removeObject(db.find(id));
    db.commit();
    const int32_t adds = size / 4;
    const double time = MicrosecondsEach(adds, [&] {
        for (int32_t person = size; person < size + adds; ++person) AddPerson(db, person);
        db.commit();
    });
    Require(db->getObjectCount() == size - (size + 1) / 2 + adds, "objects went missing");
    return time;
}

/// Here it is the budget that grows with the size. Changed objects fill it until allocations
/// reach into the reserve, where each of them has the cache try to recycle; the adds after that
/// are timed, and fill a tenth of what the first ones did.
double AddWithTheBudgetNearlyFull(int32_t size) {
    const ScopedBudget tight(size * kBudgetBytesPerObject);
    const ScratchDatabase db;
    const int64_t reserveBegins =
        int64_t{CKivRecyclable::FCacheSize} - CKivRecyclable::FReserveSize;
    int32_t added = 0;
    while (CKivRecyclable::FCacheUsed < reserveBegins) AddPerson(db, added++);
    const int32_t adds = added / 10;
    return MicrosecondsEach(adds, [&] {
        for (int32_t person = added; person < added + adds; ++person) AddPerson(db, person);
    });
}

/// The objects are committed as they are added, so that the budget fills with clean objects,
/// which recycling passes drop to make room, and with the nodes that hold them. The budget grows
/// with the size, and the second half of the adds is timed.
double AddWithTheBudgetFullOfCommittedObjects(int32_t size) {
    const ScopedBudget tight(std::max(size * kCommittedBytesPerObject, kLeastBudget));
    const ScratchDatabase db;
    const auto addAndCommit = [&](int32_t person) {
        AddPerson(db, person);
        if ((person + 1) % kSmallCommit == 0) db.commit();
    };
    for (int32_t person = 0; person < size; ++person) addAndCommit(person);
    return MicrosecondsEach(size, [&] {
        for (int32_t person = size; person < 2 * size; ++person) addAndCommit(person);
        db.commit();
    });
}

double Clone(int32_t size) {
    const ScopedBudget roomy(kRoomyBudget);
    const ScratchDatabase source;
    Fill(source, size);
    const ScratchDatabase target;
    TKivSwizzler<CKivIterator> cursor;
    const double time = MicrosecondsEach(size, [&] { source->clone(target, cursor); });
    Require(target->getObjectCount() == size, "the clone lacks objects");
    return time;
}

double Upgrade(int32_t size) {
    const ScopedBudget roomy(kRoomyBudget);
    const OldFile old(kKivFormat501, Diarist::kClassID, size);
    const ScratchDatabase db;
    db->close();
    WriteFile(db.path(), old.bytes());
    const double time = MicrosecondsEach(size, [&] { db.open(); });
    Require(db->getFormatVersion() == kKivCurrentFormat, "the file was not upgraded");
    Require(db->getObjectCount() == size + 1, "the upgrade lost objects");
    return time;
}

/// Times each of `kSearches` calls of `search` on the reopened database of `size` people.
double MicrosecondsEachSearch(int32_t size, auto search) {
    const ScopedBudget roomy(kRoomyBudget);
    const ScratchDatabase db;
    Fill(db, size);
    db.reopen();
    return MicrosecondsEach(kSearches, [&] {
        for (int32_t count = 0; count < kSearches; ++count) search(db);
    });
}

double RangeNearTheStart(int32_t size) {
    const CKivOrder byAge{kAgeTag};
    int64_t found = 0;
    const double time = MicrosecondsEachSearch(size, [&](const ScratchDatabase& db) {
        const TKivSwizzler<CKivKey> range = new CKivRangeKey(
            new TKivTypeKey<PKivLongType>(kAgeTag, kLowestSearchedAge),
            new TKivTypeKey<PKivLongType>(kAgeTag, kLowestSearchedAge + kRangeWidth - 1));
        TKivSwizzler<CKivIterator> cursor;
        db->getIterator(cursor, Person::kClassID, false, range, &byAge);
        found += static_cast<int64_t>(IDsOf(cursor).size());
    });
    Require(found == int64_t{kSearches} * kRangeWidth / 2, "a range found the wrong objects");
    return time;
}

double MissNearTheStart(int32_t size) {
    bool foundAny = false;
    const double time = MicrosecondsEachSearch(size, [&](const ScratchDatabase& db) {
        foundAny = foundAny || db.findByAge(kLowestSearchedAge + 1) != nullptr;
    });
    Require(!foundAny, "a missing age was found");
    return time;
}

constexpr struct {
    const char* name;
    double (*measure)(int32_t size);
} kCases[] = {
    {"add, then remove, in one transaction", AddThenRemoveInOneTransaction},
    {"add after scattered removals", AddAfterScatteredRemovals},
    {"add with the budget nearly full", AddWithTheBudgetNearlyFull},
    {"add with the budget full of committed", AddWithTheBudgetFullOfCommittedObjects},
    {"clone", Clone},
    {"upgrade", Upgrade},
    {"range near the start of an index", RangeNearTheStart},
    {"missed key near the start", MissNearTheStart},
};

/// The least of a few runs, since a busy machine only ever adds time.
double BestOf(double (*measure)(int32_t size), int32_t size) {
    double best = measure(size);
    for (int run = 1; run < kRuns; ++run) best = std::min(best, measure(size));
    return best;
}

}  // namespace

int main(int argc, char** argv) try {
    if (argc < 2 || argc > 3) throw std::runtime_error("usage: kiv_growth OBJECT-COUNT [TEXT]");
    const std::string only = argc == 3 ? argv[2] : "";
    const int32_t size =
        std::clamp(std::stoi(argv[1]) / kShareOfObjectCount, kSmallestSize, kLargestSize);
    Diarist::Register();
    std::printf("\nus an operation, best of %d, at %d and %d objects\n", kRuns, size,
                kGrowth * size);
    for (const auto& growthCase : kCases) {
        if (std::string(growthCase.name).find(only) == std::string::npos) continue;
        std::printf("%-40s", growthCase.name);
        std::fflush(stdout);
        const double small = BestOf(growthCase.measure, size);
        const double large = BestOf(growthCase.measure, kGrowth * size);
        std::printf("%10.2f%10.2f%8.2f\n", small, large, large / small);
    }
    return EXIT_SUCCESS;
} catch (const std::exception& error) {
    std::fprintf(stderr, "\n%s\n", error.what());
    return EXIT_FAILURE;
} catch (int) {
    // Kiv has printed what failed.
    return EXIT_FAILURE;
} catch (long code) {
    std::fprintf(stderr, "\nKiv answered %ld\n", code);
    return EXIT_FAILURE;
}
