/*
 * Builds the bytes of an old-format database file in memory by appending everything to fBytes. A
 * record or node is known by its mark, the 32-bit offset at which it begins, so whatever is
 * referred to gets written first: the people, their trees, the diarist, the class lists and then
 * the catalogue. The header comes last, as it needs the catalogue's mark, and is copied over the
 * front. The version affects only the layout of the catalogue's entries and of the header.
 */
#include "tests/database/OldFile.h"

#include <algorithm>
#include <bit>
#include <utility>
#include <vector>

namespace {

// Class IDs and tags as the old formats number them.
constexpr int32_t kOldRootClass = 1;
constexpr int32_t kOldIDIndex = 7;
constexpr int32_t kOldLongIndex = -7;
constexpr uint32_t kOldIDTag = 0x49442020;

constexpr KivObjectID kOldDiaristID = 500;
constexpr int32_t kOldDiaristAge = 7;
constexpr KivObjectID kOldNextID = 777;

constexpr uint32_t kLeaf = 0x8020;
constexpr uint32_t kRootLeaf = 0xC020;
constexpr uint32_t kBranch = 0x0020;
constexpr uint32_t kRootBranch = 0x4020;
constexpr size_t kEntriesPerNode = 32;

}  // namespace

// The 256 bytes set aside here are partly overwritten by putHeader, whose longest header takes 50
// of them. There must be at least one person, as the trees have no root otherwise.
OldFile::OldFile(uint32_t version, int32_t subclassID, int32_t people)
    : fVersion(version), fPeople(people), fBytes(256) {
    const Marks marks = putPeople();
    const Marks diarists = putDiarist();
    const uint32_t belowRoot = putList(Person::kClassID);
    const uint32_t belowPerson = putList(subclassID);

    // The count of 3 must match the putClass calls below, and the last argument of each putClass
    // the number of putIndex calls that follow it, since the entries are simply appended to this
    // node without gaps.
    const uint32_t catalogue = beginNode(kRootLeaf, 3);
    putClass(kOldRootClass, 0, belowRoot, 1);
    putIndex(kOldIDIndex, 0, kOldRootClass, kOldIDTag);
    putClass(Person::kClassID, fPeople, belowPerson, 2);
    putIndex(kOldIDIndex, marks.byID, Person::kClassID, kOldIDTag);
    putIndex(kOldLongIndex, marks.byAge, Person::kClassID, kAgeTag);
    putClass(subclassID, 1, 0, 1);
    putIndex(kOldIDIndex, diarists.byID, subclassID, kOldIDTag);
    fBytes.resize(catalogue + 4096);
    putHeader(catalogue);
}

KivObjectID OldFile::diaristID() const {
    // 40 people end at ID 80, so the diarist gets 500; 300 people end at 600 and push the diarist
    // to 601.
    return std::max(kOldDiaristID, OldPersonID(fPeople - 1) + 1);
}

KivObjectID OldFile::nextID() const {
    return std::max(kOldNextID, diaristID() + 1);
}

void OldFile::put(int width, uint64_t value) {
    // Lowest byte first, whatever the host does: 0x1234 in 4 bytes becomes 34 12 00 00. A negative
    // value such as kOldLongIndex arrives sign-extended and keeps its low bytes.
    for (int i = 0; i < width; ++i) fBytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void OldFile::putText(const std::string& text, size_t width) {
    fBytes.insert(fBytes.end(), text.begin(), text.end());
    // Zeros fill up a short text and a longer one is cut, so the field takes exactly the given
    // width.
    fBytes.resize(fBytes.size() + width - text.size());
}

/// Leaves room behind the last record, and begins the next with its flags and version.
uint32_t OldFile::beginRecord(uint32_t flags) {
    // The gap is 273 to 280 bytes and puts each mark on a multiple of 8: from a size of 256, the
    // first record begins at 536.
    fBytes.resize((fBytes.size() + 280) / 8 * 8);
    const auto mark = static_cast<uint32_t>(fBytes.size());
    put(2, flags);
    put(4, 1);
    return mark;
}

uint32_t OldFile::beginNode(uint32_t flags, int32_t count) {
    const uint32_t mark = beginRecord(flags);
    put(2, count);
    return mark;
}

uint32_t OldFile::putPerson(int32_t age, const std::string& name) {
    const uint32_t mark = beginRecord(kRootLeaf);
    put(4, age);
    putText(name, Person::kNameSize);
    put(8, std::bit_cast<uint64_t>(age / 4.0));
    return mark;
}

/// Full leaves, and above them full branches up to the root. Since branches of these formats count
/// no entries, they hold nothing but the marks of their children.
template <class PutEntry>
uint32_t OldFile::putTree(PutEntry putEntry) {
    const auto entries = static_cast<size_t>(fPeople);
    std::vector<uint32_t> level;
    // With 40 people this makes leaves of 32 and 8 entries, and the loop below one root branch
    // over both. Past 1024 people there are more than 32 leaves, and a level of plain branches
    // comes in between.
    for (size_t first = 0; first < entries; first += kEntriesPerNode) {
        const size_t end = std::min(entries, first + kEntriesPerNode);
        fLastLeaf = beginNode(entries <= kEntriesPerNode ? kRootLeaf : kLeaf,
                              static_cast<int32_t>(end - first));
        for (size_t entry = first; entry < end; ++entry) putEntry(static_cast<int32_t>(entry));
        level.push_back(fLastLeaf);
    }
    while (level.size() > 1) {
        const uint32_t flags = level.size() <= kEntriesPerNode ? kRootBranch : kBranch;
        std::vector<uint32_t> above;
        for (size_t first = 0; first < level.size(); first += kEntriesPerNode) {
            const size_t end = std::min(level.size(), first + kEntriesPerNode);
            above.push_back(beginNode(flags, static_cast<int32_t>(end - first)));
            for (size_t child = first; child < end; ++child) put(4, level[child]);
        }
        level = std::move(above);
    }
    return level.front();
}

OldFile::Marks OldFile::putPeople() {
    std::vector<uint32_t> marks;
    for (int32_t i = 0; i < fPeople; ++i) {
        marks.push_back(putPerson(OldPersonAge(i), OldPersonName(i)));
    }
    // The age tree goes first because putTree overwrites fLastLeaf, which must end up in the ID
    // tree. Going backwards through the people gives rising ages: of 40 people, entry 0 is person
    // 39, with ID 80 and age 61.
    const uint32_t byAge = putTree([this](int32_t entry) {
        put(4, OldPersonID(fPeople - 1 - entry));
        put(4, OldPersonAge(fPeople - 1 - entry));
    });
    const uint32_t byID = putTree([&](int32_t entry) {
        put(4, marks[entry]);
        put(4, OldPersonID(entry));
    });
    return {byID, byAge};
}

OldFile::Marks OldFile::putDiarist() {
    fBytes.resize((fBytes.size() + 280) / 8 * 8);
    const auto text = static_cast<uint32_t>(fBytes.size());
    putText(kOldDiary, sizeof kOldDiary);
    // Below every person's age, so that the diarist comes first in age order.
    const int32_t age = std::min(kOldDiaristAge, OldPersonAge(fPeople - 1) - 1);
    const uint32_t diarist = putPerson(age, "");
    // putPerson leaves fBytes at the end of its record, so these two fields continue it: the
    // blob's mark and its size, which is 11 with the closing zero.
    put(4, text);
    put(4, sizeof kOldDiary);
    const uint32_t leaf = beginNode(kRootLeaf, 1);
    put(4, diarist);
    put(4, diaristID());
    return {leaf, 0};
}

uint32_t OldFile::putList(int32_t subclassID) {
    const uint32_t mark = beginNode(kRootLeaf, 1);
    put(4, subclassID);
    return mark;
}

void OldFile::putClass(int32_t classID, int32_t objects, uint32_t subclassList, int32_t indices) {
    put(1, 0);                         // temporary
    if (fVersion >= 0x501) put(8, 0);  // target and add locations
    put(1, subclassList != 0 ? 1 : 0);
    put(1, indices);
    put(4, classID);
    put(4, objects);
    put(4, subclassList);
    put(4, 0);  // locks
}

void OldFile::putIndex(int32_t nodeClass, uint32_t mark, int32_t owner, uint32_t tag) {
    put(4, nodeClass);
    put(4, mark);
    if (fVersion >= 0x301) put(4, owner);
    put(4, tag);
}

void OldFile::putHeader(uint32_t catalogue) {
    // Taking the body out leaves fBytes empty, so that put writes the header from offset 0.
    Bytes body = std::exchange(fBytes, {});
    for (const uint32_t word : {0U, 0U, catalogue, 3U, static_cast<uint32_t>(nextID())}) {
        put(4, word);
    }
    put(4, fVersion == 0x301 ? 0x03010000 : fVersion);
    if (fVersion >= 0x500) {
        put(2, 4);       // mark size
        put(4, 0x1234);  // database ID
        put(2, 256);
        put(1, 0xFF);  // records have a version
        for (const int width : {8, 4, 4, 16}) put(2, width);
        put(4, 1);  // what sets store
        put(1, 0xFF);
        put(4, 1);
    }
    std::copy(fBytes.begin(), fBytes.end(), body.begin());
    fBytes = std::move(body);
}
