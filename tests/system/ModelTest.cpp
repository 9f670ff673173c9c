// Random operations on a database and on plain containers, with every answer compared. A failure
// names its seed and step; KIV_MODEL_SEED and KIV_MODEL_STEPS replay or lengthen a run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kiv/Keys.h"
#include "kiv/Members.h"
#include "tests/support/ExpectFailure.h"
#include "tests/support/FileCheck.h"
#include "tests/support/TestDatabase.h"
#include "tests/system/Schema.h"

namespace {

using IDs = std::vector<KivObjectID>;

constexpr KivTag kOnTag = KivFourCharCode("on  ");

/// An object with an indexed Boolean, which an application may set to any byte.
class Switch : public TKivPersistClass<Switch, CKivPersist, 930> {
public:
    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID) {
        record = CKivRecordMember::Join(
            record, std::make_unique<CKivBooleanMember>(KivOffsetOf(&Switch::fOn), kOnTag, "On"));
        return CKivPersist::CreateMetadata(record, classID);
    }

    uint8_t on() const {
        uint8_t value = 0;
        getValue(kOnTag, kKivBooleanType, &value);
        return value;
    }
    void setOn(uint8_t value) { setValue(kOnTag, kKivBooleanType, &value); }

private:
    bool fOn = false;
};

[[maybe_unused]] const bool gRegistered = [] {
    RegisterSchema();
    Switch::RegisterClass("Switch");
    CKivMetaClassBase::SortMetaClasses();
    CKivMetaClassBase::AddIndex(Switch::kClassID, kOnTag);
    return true;
}();

// Labels share a stem longer than an index entry keeps, so that their order is decided further on.
const std::string kLabelStem = "a-label-stem-that-is-longer-than-an-entry-";

struct Row {
    KivClassID classID = Root::kClassID;
    int32_t rank = 0;
    double weight = 0;
    std::string note;
    std::string data;
    KivObjectID partner = 0;
    KivObjectID group = 0;
    int32_t size = 0;
    std::string label;
};

/// What the database should hold.
struct State {
    std::map<KivObjectID, Row> rows;
    std::map<KivObjectID, std::set<KivObjectID>> picks;  // by group
    std::map<KivObjectID, bool> switches;                // whether each is on
};

bool IsA(KivClassID classID, KivClassID ancestor) {
    if (classID == ancestor) return true;
    if (classID == Leaf::kClassID)
        return ancestor == Middle::kClassID || ancestor == Root::kClassID;
    if (classID == Middle::kClassID) return ancestor == Root::kClassID;
    return false;
}

struct Scope {
    KivClassID classID;
    bool subclasses;

    bool admits(const Row& row) const {
        return subclasses ? IsA(row.classID, classID) : row.classID == classID;
    }
};

/// A search key with the rows it should find.
struct Probe {
    std::string name;
    TKivSwizzler<CKivKey> key;
    std::function<bool(const Row&)> matches;
};

int32_t FromEnvironment(const char* name, int32_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr ? static_cast<int32_t>(std::strtol(text, nullptr, 0)) : fallback;
}

TKivSwizzler<CKivKey> LongKey(KivTag tag, int32_t value, int32_t mask = kKivEqual) {
    return new TKivTypeKey<PKivLongType>(tag, value, mask);
}

TKivSwizzler<CKivKey> TwoTerms(CKivComplexKey* both, CKivKey* first, CKivKey* second) {
    const TKivSwizzler<CKivKey> key = both;
    both->addTerm(first);
    both->addTerm(second);
    return key;
}

/// Claims the record of a switch for the file audit, and leaves every other record to the schema.
bool ClaimRecord(FileAudit& audit, KivClassID classID, KivObjectID id, uint32_t mark) {
    if (classID != Switch::kClassID) return ClaimSchemaRecord(audit, classID, id, mark);
    const uint32_t header = audit.fieldsOf(mark) - mark;
    audit.claim(mark, header + 1, "object " + std::to_string(id));
    return true;
}

class ModelRun {
public:
    static constexpr int kMaxUncommittedSteps = 40;
    /// The share of the budget that the texts and blobs of uncommitted work may take: they stay in
    /// memory until the commit, those of removed objects too, beside the changed objects and nodes.
    static constexpr int32_t kUncommittedBytesShare = 4;
    /// Texts and blobs are up to twice 2 to this power long.
    static constexpr uint32_t kLongestScale = 12;
    /// The most that the record of an object takes, and what the trees of the model's population
    /// take at most.
    static constexpr uint32_t kRecordAllowance = 160;
    static constexpr uint32_t kTreeAllowance = 256 * 1024;
    /// Most commits are plain ones, as in an application, so that the file has to keep its size
    /// without compaction.
    static constexpr uint32_t kCompactingCommitPercent = 5;
    /// A stretch of churn comes early, while the population still grows, and again now and then.
    static constexpr int32_t kFirstChurnStep = 1500;
    static constexpr int32_t kChurnEverySteps = 5000;
    static constexpr int kChurnChanges = 6000;
    /// The changes of one commit in a stretch of churn, fewer under a small budget, where the
    /// changed objects and index nodes have to stay in memory until the commit.
    static constexpr int kChurnChangesPerCommit = 100;
    static constexpr int kChurnChangesPerSmallCommit = 50;
    /// Budgets below this one are small: a query's run commits early under them, and a commit can
    /// hold fewer changes.
    static constexpr int32_t kSmallBudget = 1 << 20;
    /// Texts and blobs written in a stretch of churn are up to twice 2 to this power long. Longer
    /// ones would leave gaps too short for the next long one, and the file would grow for them by
    /// tens of KB even under a sound free list, which would hide the growth that the stretch looks
    /// for.
    static constexpr uint32_t kChurnScale = 8;
    /// A stretch of churn at a steady population may still add a few nodes to the trees.
    static constexpr uint32_t kChurnAllowance = 12 * 1024;
    static constexpr size_t kSwitches = 200;
    /// The objects of the second database take IDs from here on, which this one does not reach.
    static constexpr int32_t kOtherFirstID = 1 << 24;
    static constexpr uint32_t kLinkedAtOnce = 12;

    ModelRun(uint32_t seed, int32_t budget, int32_t population)
        : fSeed(seed), fRandom(seed), fBudget(budget), fPopulation(population) {}

    void run(int32_t steps) {
        fOther->getUniqueID(kOtherFirstID);
        addGroups();
        for (fStep = 0; fStep < steps && !testing::Test::HasFatalFailure(); ++fStep) {
            SCOPED_TRACE(testing::Message() << "seed " << fSeed << " step " << fStep);
            try {
                if (fStep % kChurnEverySteps == kFirstChurnStep) {
                    churn();
                } else {
                    doStep();
                }
            } catch (int thrown) {
                FAIL() << "the engine threw " << thrown;
            } catch (long thrown) {
                FAIL() << "the engine threw the long " << thrown;
            }
            if (fStep % 500 == 499) {
                ASSERT_NO_FATAL_FAILURE(verify());
            }
        }
        SCOPED_TRACE(testing::Message() << "seed " << fSeed << " at the end");
        if (!testing::Test::HasFatalFailure()) {
            finishCursor();
            commit(kKivCommitAll);
            verify();
            checkFile();
            EXPECT_GE(fDeepest, 3) << "the trees never grew three levels deep";
        }
    }

private:
    uint32_t below(uint32_t bound) { return bound == 0 ? 0 : fRandom() % bound; }
    bool chance(uint32_t percent) { return below(100) < percent; }

    std::string text(size_t length, const char* alphabet = "abcdefghijklmnopqrstuvwxyz0123456789") {
        const size_t count = std::char_traits<char>::length(alphabet);
        std::string result(length, ' ');
        for (char& c : result) c = alphabet[below(static_cast<uint32_t>(count))];
        return result;
    }

    /// From a few bytes to several KB (a few hundred in a stretch of churn), each power of two as
    /// likely as another: most are small, as in an application, and a few take many blocks.
    size_t mixedLength() {
        const uint32_t scale = 1U << below(fLongestScale + 1);
        return scale + below(scale);
    }

    std::string bytes(size_t length) {
        std::string result(length, '\0');
        for (char& c : result) c = static_cast<char>(below(256));
        return result;
    }

    KivObjectID anyRow() {
        if (fLive.rows.empty()) return 0;
        auto row =
            fLive.rows.lower_bound(static_cast<KivObjectID>(below(fLive.rows.rbegin()->first + 1)));
        return row == fLive.rows.end() ? fLive.rows.begin()->first : row->first;
    }

    /// Ranks below 0 too, which a key of an unsigned type does not order as the index does.
    int32_t anyRank() { return static_cast<int32_t>(below(400)) - 100; }

    KivObjectID anyGroup() { return fGroups[below(static_cast<uint32_t>(fGroups.size()))]; }

    template <class T = Root>
    TKivSwizzler<T> find(KivObjectID id, KivClassID classID = Root::kClassID) const {
        TKivSwizzler<T> object;
        CKivPersist::FindByID(object, fDb, classID, id);
        return object;
    }

    void addGroups() {
        for (int i = 0; i < 4; ++i) {
            const TKivSwizzler<Group> group = new Group;
            fDb->addObject(group);
            fGroups.push_back(group->getID());
            fLive.picks[group->getID()];
        }
        commit(kKivCommitChanges);
    }

    void doStep() {
        // Uncommitted work has to fit into the budget, or it fails for want of memory.
        if (++fSinceCommit > kMaxUncommittedSteps ||
            fUncommittedBytes > fBudget / kUncommittedBytesShare) {
            return commitAny();
        }
        const bool growing = static_cast<int32_t>(fLive.rows.size()) < fPopulation;
        // A small budget has a query's run commit early, which would write the links to the file.
        const bool isRoomy = fBudget >= kSmallBudget;
        // Operations and their weights; adds lead until the population is reached.
        const struct {
            int weight;
            void (ModelRun::*action)();
        } actions[] = {
            {growing ? 60 : 12, &ModelRun::addRow},
            {16, &ModelRun::changeRow},
            {8, &ModelRun::resizeRow},
            {3, &ModelRun::toggleSwitch},
            {2, &ModelRun::findSwitches},
            {2, &ModelRun::rekeyRow},
            {growing ? 4 : 12, &ModelRun::removeRow},
            {6, &ModelRun::findRows},
            {2, &ModelRun::countRows},
            {4, &ModelRun::pick},
            {4, &ModelRun::relate},
            {1, &ModelRun::query},
            {isRoomy ? 1 : 0, &ModelRun::linkAndQuery},
            {2, &ModelRun::holdCursor},
            {isRoomy ? 2 : 4, &ModelRun::commitAny},
            {1, &ModelRun::revert},
            {1, &ModelRun::reopen},
        };
        int total = 0;
        for (const auto& a : actions) total += a.weight;
        int choice = static_cast<int>(below(static_cast<uint32_t>(total)));
        for (const auto& a : actions) {
            if ((choice -= a.weight) < 0) return (this->*a.action)();
        }
    }

    void rareStep() {
        switch (below(3)) {
            case 0:
                return toggleIndex();
            case 1:
                return saveAs();
            default:
                return reopen();
        }
    }

    // --- Changes

    void fill(Root* object, Row& row) {
        row.rank = anyRank();
        row.weight = below(60) / 2.0;
        row.note = text(mixedLength());
        row.data = bytes(mixedLength());
        holdUncommitted(row);
        row.partner = chance(50) ? anyRow() : 0;
        object->setRank(row.rank);
        object->setWeight(row.weight);
        object->setNote(row.note);
        object->setData(row.data);
        object->setPartner(row.partner);
        if (auto* middle = dynamic_cast<Middle*>(object)) {
            row.size = static_cast<int32_t>(below(1000));
            middle->setSize(row.size);
        }
        if (auto* leaf = dynamic_cast<Leaf*>(object)) {
            row.label = kLabelStem + text(below(25));
            leaf->setLabel(row.label);
        }
    }

    void holdUncommitted(const Row& row) {
        fUncommittedBytes += static_cast<int32_t>(row.note.size() + row.data.size());
    }

    void addRow() {
        Row row;
        TKivSwizzler<Root> object;
        switch (below(3)) {
            case 0:
                object = new Root;
                break;
            case 1:
                object = new Middle;
                break;
            default:
                object = new Leaf;
                break;
        }
        row.classID = object->getClassID();
        fill(object, row);
        fDb->addObject(object);
        const KivObjectID id = object->getID();
        ASSERT_NE(id, 0U);
        ASSERT_EQ(fLive.rows.count(id), 0U) << "an ID handed out twice: " << id;
        if (chance(40)) {
            row.group = anyGroup();
            ASSERT_TRUE(object->adopt(kGroupTag, find<Group>(row.group, Group::kClassID)));
        }
        fLive.rows[id] = row;
    }

    void changeRow() {
        const KivObjectID id = anyRow();
        if (id == 0) return;
        const TKivSwizzler<Root> object = find(id);
        ASSERT_NO_FATAL_FAILURE(expectRow(id, object));
        Row& row = fLive.rows[id];
        if (chance(60)) {
            row.rank = anyRank();
            object->setRank(row.rank);
        }
        if (chance(30)) {
            row.weight = below(60) / 2.0;
            object->setWeight(row.weight);
        }
        if (chance(20)) {
            row.note = chance(10) ? std::string() : text(mixedLength());
            object->setNote(row.note);
        }
        if (chance(15)) {
            row.data = chance(10) ? std::string() : bytes(mixedLength());
            object->setData(row.data);
        }
        if (auto* middle = dynamic_cast<Middle*>(object.get()); middle != nullptr && chance(40)) {
            row.size = static_cast<int32_t>(below(1000));
            middle->setSize(row.size);
        }
        if (auto* leaf = dynamic_cast<Leaf*>(object.get()); leaf != nullptr && chance(40)) {
            row.label = kLabelStem + text(below(25));
            leaf->setLabel(row.label);
        }
    }

    /// Any byte but 0 sets a Boolean on, and every one of them must read, index and find alike.
    uint8_t anyBooleanByte() {
        static constexpr uint8_t kBytes[] = {0, 1, 2, 5, 0x7F, 0x80, 0xFF};
        return kBytes[below(std::size(kBytes))];
    }

    /// Adds a switch, sets one to another byte, or removes one.
    void toggleSwitch() {
        auto& switches = fLive.switches;
        const auto some = switches.lower_bound(below(static_cast<uint32_t>(fNextSwitchGuess)));
        const uint8_t byte = anyBooleanByte();
        if (switches.size() < kSwitches && (some == switches.end() || chance(30))) {
            const TKivSwizzler<Switch> added = new Switch;
            added->setOn(byte);
            fDb->addObject(added);
            switches[added->getID()] = byte != 0;
            fNextSwitchGuess = std::max(fNextSwitchGuess, added->getID() + 1);
            return;
        }
        if (some == switches.end()) return;
        const TKivSwizzler<Switch> found = find<Switch>(some->first, Switch::kClassID);
        ASSERT_TRUE(found) << some->first;
        if (chance(20)) {
            fDb->removeObject(found);
            switches.erase(some);
        } else {
            found->setOn(byte);
            some->second = byte != 0;
        }
    }

    /// A key of any byte finds the switches that are on, or those that are off, as a scan would.
    void findSwitches() {
        const uint8_t byte = anyBooleanByte();
        const auto mask = static_cast<int32_t>(chance(70) ? kKivEqual : kKivLess | kKivGreater);
        IDs wanted;
        for (const auto& [id, on] : fLive.switches) {
            if ((on == (byte != 0)) == (mask == kKivEqual)) wanted.push_back(id);
        }
        const TKivSwizzler<CKivKey> key = new TKivTypeKey<PKivBooleanType>(kOnTag, byte, mask);
        TKivSwizzler<CKivIterator> cursor;
        fDb->getIterator(cursor, Switch::kClassID, false, key);
        IDs found = IDsOf(cursor);
        std::sort(found.begin(), found.end());
        ASSERT_EQ(found, wanted) << "switches " << (mask == kKivEqual ? "=" : "!=") << " byte "
                                 << int{byte};
        ASSERT_EQ(fDb->getObjectCount(Switch::kClassID, false),
                  static_cast<int32_t>(fLive.switches.size()));
    }

    /// Gives an object's text and blob new lengths, which moves them in the file.
    void resizeRow() {
        const KivObjectID id = anyRow();
        if (id == 0) return;
        const TKivSwizzler<Root> object = find(id);
        ASSERT_TRUE(object) << id;
        Row& row = fLive.rows[id];
        row.note = text(mixedLength());
        row.data = bytes(mixedLength());
        holdUncommitted(row);
        object->setNote(row.note);
        object->setData(row.data);
    }

    /// Takes an object out of the sets that the model says hold it.
    void unpick(KivObjectID id, Root* object) {
        for (auto& [groupID, members] : fLive.picks) {
            if (members.erase(id) == 0) continue;
            ASSERT_TRUE(find<Group>(groupID, Group::kClassID)->picks().deleteFromSet(object)) << id;
        }
    }

    void rekeyRow() {
        const KivObjectID id = anyRow();
        if (id == 0 || id == fCursorAt) return;
        // A loaded reference follows its referent to the new ID, a stored one does not.
        for (const auto& entry : fLive.rows) {
            if (entry.second.partner == id) return;
        }
        const TKivSwizzler<Root> object = find(id);
        ASSERT_TRUE(object) << id;
        ASSERT_NO_FATAL_FAILURE(unpick(id, object));
        const auto newID = static_cast<int32_t>(fDb->getUniqueID());
        object->setValue(kKivIdentityTag, kKivLongType, &newID);
        ASSERT_EQ(object->getID(), static_cast<KivObjectID>(newID));
        fLive.rows[static_cast<KivObjectID>(newID)] = fLive.rows[id];
        fLive.rows.erase(id);
    }

    void removeRow() {
        const KivObjectID id = anyRow();
        if (id == 0 || id == fCursorAt) return;
        const TKivSwizzler<Root> object = find(id);
        ASSERT_TRUE(object) << id;
        ASSERT_NO_FATAL_FAILURE(unpick(id, object));
        fDb->removeObject(object);
        // A removed object's bytes stay in memory until the commit gives its space back.
        holdUncommitted(fLive.rows[id]);
        fLive.rows.erase(id);
        ASSERT_FALSE(find(id)) << "removed " << id;
    }

    void pick() {
        const KivObjectID id = anyRow();
        if (id == 0) return;
        const KivObjectID groupID = anyGroup();
        const TKivSwizzler<Group> group = find<Group>(groupID, Group::kClassID);
        std::set<KivObjectID>& members = fLive.picks[groupID];
        if (members.erase(id) != 0) {
            ASSERT_TRUE(group->picks().deleteFromSet(find(id))) << id;
        } else {
            ASSERT_TRUE(group->picks().addToSet(find(id))) << id;
            members.insert(id);
        }
    }

    void relate() {
        const KivObjectID id = anyRow();
        if (id == 0) return;
        const TKivSwizzler<Root> object = find(id);
        Row& row = fLive.rows[id];
        ASSERT_EQ(object->group(), row.group) << id;
        if (row.group != 0 && chance(40)) {
            ASSERT_TRUE(object->orphan(kGroupTag, find<Group>(row.group, Group::kClassID))) << id;
            row.group = 0;
        } else {
            row.group = anyGroup();
            ASSERT_TRUE(object->adopt(kGroupTag, find<Group>(row.group, Group::kClassID))) << id;
        }
    }

    // --- Transactions and files

    /// Commits, and does nothing else with the file.
    void commitOnly(uint16_t flags) {
        ASSERT_TRUE(fDb->commit(flags));
        ASSERT_FALSE(fDb->isDirty());
        fSaved = fLive;
        fMostLive = std::max(fMostLive, LiveBytes(fSaved));
        fSinceCommit = 0;
        fUncommittedBytes = 0;
    }

    void commit(uint16_t flags) {
        ASSERT_NO_FATAL_FAILURE(commitOnly(flags));
        if (chance(10)) {
            ASSERT_NO_FATAL_FAILURE(checkFile());
        }
        if (chance(8)) rareStep();
    }

    void commitAny() {
        commit(chance(kCompactingCommitPercent) ? kKivCommitAll : kKivCommitChanges);
    }

    void revert() {
        finishCursor();
        fDb->revert();
        fLive = fSaved;
        fSinceCommit = 0;
        fUncommittedBytes = 0;
        if (chance(20)) {
            ASSERT_NO_FATAL_FAILURE(verify());
        }
    }

    void reopen() {
        finishCursor();
        ASSERT_EQ(fDb->close(), 0);
        ASSERT_NO_FATAL_FAILURE(checkFileLength());
        ASSERT_EQ(fDb->open(CKivString(fPath.c_str()), kKivReadWritePermission, false), 0);
        fLive = fSaved;
        fSinceCommit = 0;
        fUncommittedBytes = 0;
        ASSERT_NO_FATAL_FAILURE(verify());
    }

    /// What the records, texts and blobs of the committed objects take in the file.
    static uint32_t LiveBytes(const State& state) {
        const auto rounded = [](size_t bytes) {
            return static_cast<uint32_t>((bytes + 7) / 8 * 8);
        };
        uint32_t bytes = 0;
        for (const auto& [id, row] : state.rows) {
            bytes += kRecordAllowance + rounded(row.note.size()) + rounded(row.data.size());
        }
        return bytes;
    }

    /// Space freed by one commit is taken again by the next, so under any churn the file stays
    /// within twice the most that was live, and what the trees take.
    void checkFileLength() const {
        const auto length = static_cast<uint32_t>(std::filesystem::file_size(fPath));
        EXPECT_LE(length, 2 * fMostLive + kTreeAllowance)
            << "the file has grown far past its data: at most " << fMostLive << " bytes were live";
    }

    /// Keeps the texts and blobs written while it lives no longer than twice 2 to `scale`.
    class ShorterTexts {
    public:
        ShorterTexts(uint32_t& longestScale, uint32_t scale)
            : fLongestScale(longestScale), fBefore(std::exchange(longestScale, scale)) {}
        ShorterTexts(const ShorterTexts&) = delete;
        ShorterTexts& operator=(const ShorterTexts&) = delete;
        ~ShorterTexts() { fLongestScale = fBefore; }

    private:
        uint32_t& fLongestScale;
        uint32_t fBefore;
    };

    /// Many plain commits in a row, each of many changes of mixed sizes at a steady population, as
    /// an application makes them between two opens. Space that one commit frees, the next can take
    /// again, so once the first half has made the room that the churn needs, the file may grow
    /// over the second half only for live data beyond its most so far (twice that, as a free list
    /// may need twice what it holds) and for a few nodes of the trees.
    void churn() {
        finishCursor();
        ASSERT_NO_FATAL_FAILURE(commitOnly(kKivCommitChanges));
        std::vector<uint32_t> lengths;
        std::vector<uint32_t> mostLive;
        uint32_t most = LiveBytes(fSaved);
        const ShorterTexts shorter(fLongestScale, kChurnScale);
        const int perCommit =
            fBudget < kSmallBudget ? kChurnChangesPerSmallCommit : kChurnChangesPerCommit;
        for (int round = 0; round < kChurnChanges / perCommit; ++round) {
            for (int change = 0;
                 change < perCommit && fUncommittedBytes <= fBudget / kUncommittedBytesShare;
                 ++change) {
                if (chance(50)) {
                    ASSERT_NO_FATAL_FAILURE(removeRow());
                    ASSERT_NO_FATAL_FAILURE(addRow());
                } else {
                    ASSERT_NO_FATAL_FAILURE(resizeRow());
                }
            }
            ASSERT_NO_FATAL_FAILURE(commitOnly(kKivCommitChanges));
            most = std::max(most, LiveBytes(fSaved));
            lengths.push_back(static_cast<uint32_t>(std::filesystem::file_size(fPath)));
            mostLive.push_back(most);
        }
        const size_t half = lengths.size() / 2;
        const uint32_t firstHalf = *std::max_element(lengths.begin(), lengths.begin() + half);
        const uint32_t liveGrowth = mostLive.back() - mostLive[half];
        const uint32_t secondHalf = *std::max_element(lengths.begin() + half, lengths.end());
        EXPECT_LE(secondHalf, firstHalf + 2 * liveGrowth + kChurnAllowance)
            << "the file grew under churn: " << firstHalf << " bytes after the first half, "
            << "live data grown by " << liveGrowth;
        ASSERT_NO_FATAL_FAILURE(reopen());
    }

    void saveAs() {
        finishCursor();
        fPath = fDb.directory().file("copy" + std::to_string(++fCopies) + ".kiv");
        fDb->setFileSpec(CKivString(fPath.c_str()));
        commit(chance(50) ? kKivCommitChanges : kKivCommitAll);
    }

    /// An index of all roots on a field that has none. Building or dropping it may commit early,
    /// so the changes are committed before.
    void toggleIndex() {
        finishCursor();
        ASSERT_TRUE(fDb->commit());
        fSaved = fLive;
        if (fDb->getIndex(Root::kClassID, kWeightTag) == nullptr) {
            fDb->addIndex(Root::kClassID, kWeightTag);
            ASSERT_NE(fDb->getIndex(Leaf::kClassID, kWeightTag), nullptr);
        } else {
            fDb->removeIndex(Root::kClassID, kWeightTag);
            ASSERT_EQ(fDb->getIndex(Leaf::kClassID, kWeightTag), nullptr);
        }
        ASSERT_TRUE(fDb->commit());
        ASSERT_NO_FATAL_FAILURE(verify());
    }

    // --- Questions

    std::vector<Probe> probes(const Scope& scope) {
        const int32_t rank = anyRank();
        const int32_t other = anyRank();
        const auto size = static_cast<int32_t>(below(1000));
        const double weight = below(60) / 2.0;
        std::vector<Probe> list = {
            {"rank =", LongKey(kRankTag, rank), [=](const Row& r) { return r.rank == rank; }},
            {"rank <", LongKey(kRankTag, rank, kKivLess),
             [=](const Row& r) { return r.rank < rank; }},
            {"rank >", LongKey(kRankTag, rank, kKivGreater),
             [=](const Row& r) { return r.rank > rank; }},
            {"rank !=", LongKey(kRankTag, rank, kKivLess | kKivGreater),
             [=](const Row& r) { return r.rank != rank; }},
            {"rank range",
             new CKivRangeKey(LongKey(kRankTag, std::min(rank, other)),
                              LongKey(kRankTag, std::max(rank, other))),
             [=](const Row& r) {
                 return r.rank >= std::min(rank, other) && r.rank <= std::max(rank, other);
             }},
            {"rank or", TwoTerms(new CKivOrKey, LongKey(kRankTag, rank), LongKey(kRankTag, other)),
             [=](const Row& r) { return r.rank == rank || r.rank == other; }},
            {"weight =", new TKivTypeKey<PKivDoubleType>(kWeightTag, weight),
             [=](const Row& r) { return r.weight == weight; }},
            // A key of another type than the index's finds what a scan with it finds.
            {"rank = unsigned",
             new TKivTypeKey<PKivULongType>(kRankTag, static_cast<uint32_t>(rank)),
             [=](const Row& r) { return r.rank == rank; }},
        };
        if (IsA(scope.classID, Middle::kClassID)) {
            list.push_back({"size and rank",
                            TwoTerms(new CKivAndKey, LongKey(kSizeTag, size, kKivLess),
                                     LongKey(kRankTag, rank, kKivGreater)),
                            [=](const Row& r) { return r.size < size && r.rank > rank; }});
        }
        if (scope.classID == Leaf::kClassID) {
            const std::string existing = labelOfSomeLeaf();
            list.push_back({"label =", new TKivKey<PKivStringPtrType>(kLabelTag, nullptr),
                            [=](const Row& r) { return r.label == existing; }});
            list.back().key->setValue(kKivStringType, existing.c_str());
            const std::string start = kLabelStem + text(1);
            list.push_back({"label <", new TKivKey<PKivStringPtrType>(kLabelTag, nullptr, kKivLess),
                            [=](const Row& r) { return r.label < start; }});
            list.back().key->setValue(kKivStringType, start.c_str());
            const std::string pattern = start + "*";
            list.push_back({"label like", new CKivWildKey(kLabelTag, nullptr), [=](const Row& r) {
                                return r.label.compare(0, start.size(), start) == 0;
                            }});
            list.back().key->setValue(kKivWildCardType, pattern.c_str());
        }
        return list;
    }

    std::string labelOfSomeLeaf() {
        for (int tries = 0; tries < 20; ++tries) {
            const auto row = fLive.rows.find(anyRow());
            if (row != fLive.rows.end() && row->second.classID == Leaf::kClassID) {
                return row->second.label;
            }
        }
        return kLabelStem;
    }

    Scope anyScope() {
        static constexpr KivClassID kClasses[] = {Root::kClassID, Middle::kClassID, Leaf::kClassID};
        return {kClasses[below(3)], chance(70)};
    }

    IDs expected(const Scope& scope, const std::function<bool(const Row&)>& matches) const {
        IDs ids;
        for (const auto& [id, row] : fLive.rows) {
            if (scope.admits(row) && matches(row)) ids.push_back(id);
        }
        return ids;
    }

    void findRows() {
        const Scope scope = anyScope();
        for (const Probe& probe : probes(scope)) {
            SCOPED_TRACE(testing::Message() << probe.name << " in " << scope.classID << " with"
                                            << (scope.subclasses ? "" : "out") << " subclasses");
            const IDs wanted = expected(scope, probe.matches);
            TKivSwizzler<CKivIterator> cursor;
            fDb->getIterator(cursor, scope.classID, scope.subclasses, probe.key);
            IDs found = IDsOf(cursor);
            std::sort(found.begin(), found.end());
            ASSERT_EQ(found, wanted);
            TKivSwizzler<Root> first;
            fDb->findObject(first, scope.classID, scope.subclasses, probe.key);
            ASSERT_EQ(static_cast<bool>(first), !wanted.empty());
            if (first) {
                ASSERT_TRUE(std::binary_search(wanted.begin(), wanted.end(), first->getID()));
            }
        }
    }

    void countRows() {
        for (const KivClassID classID : {Root::kClassID, Middle::kClassID, Leaf::kClassID}) {
            for (const bool subclasses : {false, true}) {
                const Scope scope{classID, subclasses};
                ASSERT_EQ(
                    fDb->getObjectCount(classID, subclasses),
                    static_cast<int32_t>(expected(scope, [](const Row&) { return true; }).size()))
                    << classID << ' ' << subclasses;
            }
        }
    }

    /// A stored query of roots by rank, compared with the model and removed again. Its run may
    /// commit early, so it runs between commits.
    void query() {
        finishCursor();
        commit(kKivCommitChanges);
        ASSERT_NO_FATAL_FAILURE(checkQuery({}));
        commit(kKivCommitChanges);
    }

    using Ranked = std::vector<std::pair<int32_t, KivObjectID>>;

    /// Runs a stored query of roots by rank, compares its list with the model and the `linked`
    /// objects, and removes it again.
    void checkQuery(const Ranked& linked) {
        const int32_t rank = anyRank();
        const TKivSwizzler<CKivQuery> stored =
            new CKivQuery(Root::kClassID, true, LongKey(kRankTag, rank, kKivLess), nullptr);
        stored->addList(kRankTag);
        fDb->addObject(stored);
        TKivSwizzler<CKivIterator> progress;
        do stored->execute(fDb, progress, 100);
        while (progress);
        Ranked wanted;
        for (const auto& [id, row] : fLive.rows) {
            if (row.rank < rank) wanted.emplace_back(row.rank, id);
        }
        for (const auto& entry : linked) {
            if (entry.first < rank) wanted.push_back(entry);
        }
        std::sort(wanted.begin(), wanted.end());
        TKivSwizzler<CKivIterator> cursor;
        stored->getIterator(cursor, 0, nullptr);
        Ranked found;
        TKivSwizzler<Root> object;
        for (cursor->currentObject(object); cursor->more(); cursor->nextObject(object)) {
            ASSERT_TRUE(object);
            found.emplace_back(object->rank(), object->getID());
        }
        ASSERT_EQ(found, wanted) << "query for ranks below " << rank;
        fDb->removeObject(stored);
    }

    /// Links roots of a second database in, whose IDs lie apart from this one's, and has a stored
    /// query and walks in the order of rank and of weight reach them among the own objects. The
    /// links are then taken out and the rest reverted, as the file audit knows no other database.
    /// Nothing may commit meanwhile.
    void linkAndQuery() {
        finishCursor();
        commit(kKivCommitChanges);
        std::vector<TKivSwizzler<Root>> links;
        Ranked linked;
        std::vector<std::pair<double, KivObjectID>> byWeight;
        // At times a linked object would take the ID of an own one, which its lookup would find
        // for both: the link is refused.
        KivObjectID sharedID = chance(30) ? anyRow() : 0;
        for (uint32_t count = 1 + below(kLinkedAtOnce); count > 0; --count) {
            const TKivSwizzler<Root> object = new Root(anyRank());
            object->setWeight(below(60) / 2.0);
            if (sharedID != 0) {
                const auto id = static_cast<int32_t>(std::exchange(sharedID, 0));
                object->setValue(kKivIdentityTag, kKivLongType, &id);
                fOther->addObject(object);
                EXPECT_KIV_FAILURE(fDb->addXDBLink(object), "OS Error!") << id;
                continue;
            }
            fOther->addObject(object);
            fDb->addXDBLink(object);
            links.push_back(object);
            linked.emplace_back(object->rank(), object->getID());
            byWeight.emplace_back(object->weight(), object->getID());
        }
        ASSERT_NO_FATAL_FAILURE(checkQuery(linked));
        Ranked byRank = linked;
        for (const auto& [id, row] : fLive.rows) {
            byRank.emplace_back(row.rank, id);
            byWeight.emplace_back(row.weight, id);
        }
        std::sort(byRank.begin(), byRank.end());
        IDs wanted;
        for (const auto& entry : byRank) wanted.push_back(entry.second);
        ASSERT_EQ(cursorOrder({Root::kClassID, true}, kRankTag), wanted) << "with links, by rank";
        ASSERT_NO_FATAL_FAILURE(expectWalkByWeight(byWeight));
        for (const TKivSwizzler<Root>& link : links) {
            fDb->removeXDBLink(link);
            fOther->removeObject(link);
        }
        revert();
    }

    /// A walk in the order of weight, which an index serves only at times, yields `wanted` with
    /// the weights in order.
    void expectWalkByWeight(std::vector<std::pair<double, KivObjectID>> wanted) const {
        const CKivOrder order{kWeightTag};
        TKivSwizzler<CKivIterator> cursor;
        fDb->getIterator(cursor, Root::kClassID, true, nullptr, &order);
        std::vector<std::pair<double, KivObjectID>> walked;
        TKivSwizzler<Root> object;
        for (cursor->currentObject(object); cursor->more(); cursor->nextObject(object)) {
            ASSERT_TRUE(object);
            walked.emplace_back(object->weight(), object->getID());
        }
        ASSERT_TRUE(std::is_sorted(walked.begin(), walked.end(), [](const auto& a, const auto& b) {
            return a.first < b.first;
        })) << "a walk by weight out of order";
        std::sort(walked.begin(), walked.end());
        std::sort(wanted.begin(), wanted.end());
        ASSERT_EQ(walked, wanted) << "with links, by weight";
    }

    /// Opens a cursor over the objects of one class in ID order, or finishes the one that is open:
    /// after any edits meanwhile it must yield exactly the objects above the one it stood on.
    void holdCursor() {
        if (fCursor) return finishCursor();
        static constexpr KivClassID kClasses[] = {Root::kClassID, Middle::kClassID, Leaf::kClassID};
        fCursorClass = kClasses[below(3)];
        fDb->getIterator(fCursor, fCursorClass, false);
        TKivSwizzler<CKivPersist> object;
        fCursor->currentObject(object);
        for (uint32_t steps = below(40); steps > 0 && fCursor->more(); --steps) {
            fCursor->nextObject(object);
        }
        if (!fCursor->more()) {
            fCursor = nullptr;
            return;
        }
        ASSERT_TRUE(object);
        fCursorAt = object->getID();
    }

    void finishCursor() {
        if (!fCursor) return;
        const TKivSwizzler<CKivIterator> cursor = fCursor;
        fCursor = nullptr;
        const KivObjectID from = fCursorAt;
        fCursorAt = 0;
        IDs wanted;
        for (auto row = fLive.rows.upper_bound(from); row != fLive.rows.end(); ++row) {
            if (row->second.classID == fCursorClass) wanted.push_back(row->first);
        }
        TKivSwizzler<CKivPersist> object;
        cursor->nextObject(object);
        ASSERT_EQ(IDsOf(cursor), wanted) << "a cursor held on " << from;
    }

    // --- The whole state

    void expectRow(KivObjectID id, const Root* object) const {
        ASSERT_TRUE(object) << "missing " << id;
        const Row& row = fLive.rows.at(id);
        ASSERT_EQ(object->getClassID(), row.classID) << id;
        ASSERT_EQ(object->rank(), row.rank) << id;
        ASSERT_EQ(object->weight(), row.weight) << id;
        ASSERT_EQ(object->note(), row.note) << id;
        ASSERT_TRUE(object->data() == row.data) << id << " has other bytes";
        ASSERT_EQ(object->partner(), row.partner) << id;
        ASSERT_EQ(object->group(), row.group) << id;
        if (const auto* middle = dynamic_cast<const Middle*>(object)) {
            ASSERT_EQ(middle->size(), row.size) << id;
        }
        if (const auto* leaf = dynamic_cast<const Leaf*>(object)) {
            ASSERT_EQ(leaf->label(), row.label) << id;
        }
    }

    /// The IDs of a scope in the order of a field, ties by ID.
    template <class Value>
    IDs orderOf(const Scope& scope, Value Row::*field) const {
        std::vector<std::pair<Value, KivObjectID>> pairs;
        for (const auto& [id, row] : fLive.rows) {
            if (scope.admits(row)) pairs.emplace_back(row.*field, id);
        }
        std::sort(pairs.begin(), pairs.end());
        IDs ids;
        for (const auto& pair : pairs) ids.push_back(pair.second);
        return ids;
    }

    IDs cursorOrder(const Scope& scope, KivTag tag) const {
        const CKivOrder order{tag};
        TKivSwizzler<CKivIterator> cursor;
        fDb->getIterator(cursor, scope.classID, scope.subclasses, nullptr, &order);
        return IDsOf(cursor);
    }

    void verify() {
        for (const auto& [id, row] : fLive.rows) {
            ASSERT_NO_FATAL_FAILURE(expectRow(id, find(id)));
        }
        ASSERT_NO_FATAL_FAILURE(countRows());
        // Each class has an ID index of its own, so only the set is the same.
        IDs all;
        for (const auto& entry : fLive.rows) all.push_back(entry.first);
        IDs byID = cursorOrder({Root::kClassID, true}, kKivIdentityTag);
        std::sort(byID.begin(), byID.end());
        ASSERT_EQ(byID, all);
        for (const KivClassID classID : {Root::kClassID, Middle::kClassID, Leaf::kClassID}) {
            // Within one class, the class is the same for all, and the ID decides.
            ASSERT_EQ(cursorOrder({classID, false}, kKivIdentityTag),
                      orderOf({classID, false}, &Row::classID));
        }
        ASSERT_EQ(cursorOrder({Root::kClassID, true}, kRankTag),
                  orderOf({Root::kClassID, true}, &Row::rank));
        ASSERT_EQ(cursorOrder({Middle::kClassID, true}, kSizeTag),
                  orderOf({Middle::kClassID, true}, &Row::size));
        ASSERT_EQ(cursorOrder({Leaf::kClassID, false}, kLabelTag),
                  orderOf({Leaf::kClassID, false}, &Row::label));
        std::vector<std::pair<bool, KivObjectID>> switches;
        for (const auto& [id, on] : fLive.switches) {
            const TKivSwizzler<Switch> found = find<Switch>(id, Switch::kClassID);
            ASSERT_TRUE(found) << "missing switch " << id;
            ASSERT_EQ(found->on(), on ? 1 : 0) << "switch " << id;
            switches.emplace_back(on, id);
        }
        std::sort(switches.begin(), switches.end());
        IDs bySwitch;
        for (const auto& entry : switches) bySwitch.push_back(entry.second);
        ASSERT_EQ(cursorOrder({Switch::kClassID, false}, kOnTag), bySwitch);
        for (const KivObjectID groupID : fGroups) {
            const TKivSwizzler<Group> group = find<Group>(groupID, Group::kClassID);
            ASSERT_TRUE(group);
            TKivSwizzler<CKivIterator> cursor;
            group->picks().getIterator(cursor);
            const std::set<KivObjectID>& picks = fLive.picks.at(groupID);
            ASSERT_EQ(IDsOf(cursor), IDs(picks.begin(), picks.end())) << "picks of " << groupID;
            IDs members;
            for (const auto& [id, row] : fLive.rows) {
                if (row.group == groupID) members.push_back(id);
            }
            ASSERT_EQ(group->getRelativeCount(kMembersTag), static_cast<int32_t>(members.size()));
            group->getIterator(cursor, kMembersTag);
            IDs related = IDsOf(cursor);
            std::sort(related.begin(), related.end());
            ASSERT_EQ(related, members) << "members of " << groupID;
        }
    }

    void checkFile() {
        const FileAudit audit = CheckFile(fPath, ClaimRecord);
        std::string problems;
        for (const std::string& problem : audit.problems()) problems += "\n" + problem;
        ASSERT_TRUE(audit.problems().empty()) << problems;
        fDeepest = std::max(fDeepest, audit.deepestTree());
        std::map<KivClassID, std::set<KivObjectID>> wanted;
        for (const auto& [id, row] : fSaved.rows) wanted[row.classID].insert(id);
        for (const KivObjectID group : fGroups) wanted[Group::kClassID].insert(group);
        for (const auto& entry : fSaved.switches) wanted[Switch::kClassID].insert(entry.first);
        ASSERT_EQ(audit.objects(), wanted);
    }

    uint32_t fSeed;
    std::mt19937 fRandom;
    int32_t fBudget;
    int32_t fPopulation;
    ScratchDatabase fDb;
    ScopedBudget fScopedBudget{fBudget};
    std::string fPath = fDb.path();
    int fCopies = 0;
    int32_t fStep = 0;
    std::vector<KivObjectID> fGroups;
    State fLive;
    State fSaved;
    TKivSwizzler<CKivIterator> fCursor;
    KivObjectID fCursorAt = 0;
    KivClassID fCursorClass = 0;
    int fDeepest = 0;
    int fSinceCommit = 0;
    uint32_t fLongestScale = kLongestScale;
    int32_t fUncommittedBytes = 0;
    uint32_t fMostLive = 0;
    KivObjectID fNextSwitchGuess = 1;
    ScratchDatabase fOther;
};

void RunModel(uint32_t seed, int32_t budget, int32_t steps) {
    const auto chosenSeed = static_cast<uint32_t>(FromEnvironment("KIV_MODEL_SEED", int32_t(seed)));
    ModelRun(chosenSeed, budget, 1600).run(FromEnvironment("KIV_MODEL_STEPS", steps));
}

// The own index of a class that has lost all its objects has no tree, and two such share nothing.
TEST(Model, TheAuditPassesAFileWhoseSubclassesHaveNoObjectsLeft) {
    const ScratchDatabase db;
    db.add<Root>();
    const TKivSwizzler<Middle> middle = db.add<Middle>();
    const TKivSwizzler<Leaf> leaf = db.add<Leaf>();
    db.commit();
    db->removeObject(middle);
    db->removeObject(leaf);
    db.commit();
    const FileAudit audit = CheckFile(db.path(), ClaimRecord);
    EXPECT_EQ(audit.problems(), std::vector<std::string>{});
}

// A branch left with one child gives way to it, so the leaves of a tree may lie at different
// depths.
TEST(Model, TheAuditPassesATreeWhoseLeavesLieAtDifferentDepths) {
    const ScratchDatabase db;
    // Appends fill nodes of 32: a branch of 32 full leaves, and a second branch of a full leaf
    // and a leaf of one.
    constexpr int kRoots = 32 * 32 + 32 + 1;
    TKivSwizzler<Root> last;
    for (int rank = 0; rank < kRoots; ++rank) last = db.add<Root>(rank);
    db.commit();
    // The second branch keeps one leaf, which cannot merge with the full branch beside it.
    db->removeObject(last);
    db.commit();
    const FileAudit audit = CheckFile(db.path(), ClaimRecord);
    EXPECT_EQ(audit.problems(), std::vector<std::string>{});
    EXPECT_EQ(audit.deepestTree(), 3);
}

TEST(Model, ASmallBudgetThatRecyclesAllTheTime) {
    RunModel(1, 192 * 1024, 4500);
}

TEST(Model, ARoomyBudget) {
    RunModel(2, 64 << 20, 4500);
}

}  // namespace
