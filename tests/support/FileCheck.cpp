/*
 * Audits a whole database file held in memory and collects the problems it finds as texts. The
 * header is read first, since the roots and the node layout come from it; free space and the class
 * tree follow, and the class records lead on to the object-ID trees and then to the other indices.
 * Nodes and free space are claimed as extents on the way, and a final pass over the extents looks
 * for overlaps, gaps and overruns. Reads go through byteAt, so a mark beyond the end yields a
 * problem and a zero.
 */
#include "tests/support/FileCheck.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "kiv/database/Class.h"
#include "kiv/database/Subclass.h"
#include "kiv/indextrees/NodeClass.h"
#include "kiv/metadata/TypeCodes.h"
#include "kiv/storage/FreeList.h"

namespace {

// The layout of a file of the current format, written here from its description and not taken
// from the engine, so that the audit does not share the engine's mistakes.
constexpr uint32_t kHeaderLength = 256;
constexpr uint32_t kCurrentVersion = 0x600;
constexpr uint32_t kGranule = 8;
constexpr uint16_t kLeafFlag = 0x8000;
constexpr int32_t kNodeCapacity = 32;
constexpr int32_t kClassesPerNode = 16;
// Room set aside for each record in a class leaf. Stored records are packed and can be shorter:
// one index without tags takes 25 + 14 + 4 = 43 bytes.
constexpr uint32_t kClassRecordLength = 285;
constexpr uint32_t kIDIndexEntry = 8;
constexpr uint32_t kIDEntry = 4;
constexpr uint32_t kBranchEntry = 4;
constexpr uint32_t kFreeEntry = 8;
constexpr uint32_t kTextUnits = 32;
constexpr uint32_t kNativeTextSize = 255;
// Ends the walk in a damaged file whose nodes point back at each other. With full branches of 32,
// seven levels already outnumber the 2^32 possible marks.
constexpr int kDeepestSensible = 16;

// Offsets from the start of the file. readHeader picks the width of each read: two bytes for
// kMarkSize and kHeaderLength, one for kHasVersion and four for the rest.
struct HeaderField {
    static constexpr uint32_t kFreeRoot = 4;
    static constexpr uint32_t kClassRoot = 8;
    static constexpr uint32_t kClassCount = 12;
    static constexpr uint32_t kNextID = 16;
    static constexpr uint32_t kVersion = 20;
    static constexpr uint32_t kMarkSize = 24;
    static constexpr uint32_t kHeaderLength = 30;
    static constexpr uint32_t kHasVersion = 32;
};

// Rounds up to whole granules: 140 becomes 144, while 144 stays.
uint32_t Rounded(uint32_t length) {
    return (length + kGranule - 1) / kGranule * kGranule;
}

std::string Hex(uint32_t value) {
    std::ostringstream out;
    out << "0x" << std::hex << value;
    return out.str();
}

/// The stored width of the values in a typed leaf, or 0 for a type without one.
uint32_t ValueWidth(KivBaseType type) {
    switch (type) {
        case kKivBooleanType:
            return 1;
        case kKivShortType:
            return 2;
        case kKivULongType:
        case kKivLongType:
        case kKivFloatType:
            return 4;
        case kKivLongLongType:
        case kKivDoubleType:
            return 8;
        case kKivLongDoubleType:
            return 10;
        case kKivRecordType:  // a GUID
            return 16;
        case kKivStringType:
            return kTextUnits;
        case kKivNativeStringType:
            return kNativeTextSize;
        case kKivUnicodeType:
            return 2 * kTextUnits;
        default:
            return 0;
    }
}

/// The leaf entry width of a tree by its leaf class, or 0 when this audit does not know it.
uint32_t LeafEntrySize(KivClassID leafClassID) {
    if (leafClassID == kKivIDIndexClassID) return kIDIndexEntry;
    if (leafClassID == kKivIDListClassID || leafClassID == kKivIDSwizzledIndexClassID ||
        leafClassID == kKivSubclassNodeID) {
        return kIDEntry;
    }
    if (leafClassID == kKivFreeListID) return kFreeEntry;
    const auto bits = static_cast<uint32_t>(leafClassID);
    const auto type = static_cast<KivBaseType>(bits >> 16);
    // The high half of any ID gives some number, so the ID must equal the one built from that type
    // before the width counts. A kKivLongType leaf then has entries of 4 + 4 = 8 bytes, the object
    // ID first.
    if (leafClassID == KivTypedLeafClassID(type) && ValueWidth(type) != 0) {
        return kIDEntry + ValueWidth(type);
    }
    return 0;
}

/// Whether the audit orders the values of a type itself.
bool IsComparable(KivBaseType type) {
    // Native strings have a width, so their trees are walked and their IDs compared, but the order
    // of their values goes unchecked.
    return type != kKivNativeStringType && ValueWidth(type) != 0;
}

/// A double stored most significant byte first, as a long double is.
double BigEndianDouble(FileAudit& audit, uint32_t at) {
    uint64_t bits = 0;
    // Only the first 8 of the 10 bytes that a long double takes in an entry are read.
    for (uint32_t i = 0; i < 8; ++i) bits = bits << 8 | audit.byteAt(at + i);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

/// The number that a stored 64-bit integer holds: the high word counts in units of 2^31.
uint64_t WideNumber(FileAudit& audit, uint32_t at) {
    // The words are added, not joined: low 5 and high 1 give 2147483653. The sum cannot overflow,
    // since the shifted high word stays below 2^63.
    return (uint64_t{audit.longAt(at + 4)} << 31) + audit.longAt(at);
}

/// Orders two texts of `units` units of `width` bytes, most significant byte first, up to the
/// first zero unit.
int CompareText(FileAudit& audit, uint32_t first, uint32_t second, uint32_t width) {
    for (uint32_t unit = 0; unit < kTextUnits; ++unit) {
        uint32_t a = 0;
        uint32_t b = 0;
        for (uint32_t byte = 0; byte < width; ++byte) {
            a = a << 8 | audit.byteAt(first + unit * width + byte);
            b = b << 8 | audit.byteAt(second + unit * width + byte);
        }
        if (a != b) return a < b ? -1 : 1;
        // Both units are zero here, so both texts have ended and the bytes after them do not
        // count.
        if (a == 0) return 0;
    }
    return 0;
}

/// Orders the values of two typed entries as the file format describes; 0 when they tie.
int CompareTyped(FileAudit& audit, KivBaseType type, uint32_t first, uint32_t second) {
    // Comparing twice instead of subtracting avoids overflow, and a NaN ties with any value.
    const auto sign = [](auto a, auto b) { return a < b ? -1 : b < a ? 1 : 0; };
    const auto floatAt = [&audit](uint32_t at) {
        const uint32_t bits = audit.longAt(at);
        float value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    };
    const auto doubleAt = [&audit](uint32_t at) {
        const uint64_t bits = audit.longAt(at) | uint64_t{audit.longAt(at + 4)} << 32;
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    };
    switch (type) {
        case kKivBooleanType:
            return sign(audit.byteAt(first), audit.byteAt(second));
        case kKivShortType:
            // The reads are unsigned, so the casts restore the sign: 0xFFFF is -1 and sorts before
            // 0.
            return sign(static_cast<int16_t>(audit.shortAt(first)),
                        static_cast<int16_t>(audit.shortAt(second)));
        case kKivLongType:
            return sign(static_cast<int32_t>(audit.longAt(first)),
                        static_cast<int32_t>(audit.longAt(second)));
        case kKivULongType:
            return sign(audit.longAt(first), audit.longAt(second));
        case kKivLongLongType:
            return sign(WideNumber(audit, first), WideNumber(audit, second));
        case kKivFloatType:
            return sign(floatAt(first), floatAt(second));
        case kKivDoubleType:
            return sign(doubleAt(first), doubleAt(second));
        case kKivLongDoubleType:
            return sign(BigEndianDouble(audit, first), BigEndianDouble(audit, second));
        case kKivRecordType:  // a GUID: its 16 bytes as they are stored
            for (uint32_t i = 0; i < ValueWidth(type); ++i) {
                if (audit.byteAt(first + i) != audit.byteAt(second + i)) {
                    return sign(audit.byteAt(first + i), audit.byteAt(second + i));
                }
            }
            return 0;
        case kKivStringType:
            return CompareText(audit, first, second, 1);
        case kKivUnicodeType:
            return CompareText(audit, first, second, 2);
        default:
            return 0;
    }
}

/// Whether a text entry was cut to its 32 units, so that a tie is decided by the whole texts.
bool IsCut(FileAudit& audit, KivBaseType type, uint32_t at) {
    // A nonzero last unit means that the text fills the entry; one of exactly 32 units cannot be
    // told from a longer one.
    if (type == kKivStringType) return audit.byteAt(at + kTextUnits - 1) != 0;
    // shortAt swaps the two bytes of a unit, which does not matter for a test against zero.
    if (type == kKivUnicodeType) return audit.shortAt(at + 2 * kTextUnits - 2) != 0;
    return false;
}

}  // namespace

uint8_t FileAudit::byteAt(uint32_t at) {
    // Zero stands in for a byte that is not there, so callers can carry on without a check of
    // their own.
    if (!inFile(at, 1)) {
        problem("a read past the end at " + Hex(at));
        return 0;
    }
    return fBytes[at];
}

uint16_t FileAudit::shortAt(uint32_t at) {
    return static_cast<uint16_t>(byteAt(at) | byteAt(at + 1) << 8);
}

uint32_t FileAudit::longAt(uint32_t at) {
    // Little-endian: the bytes 78 56 34 12 give 0x12345678. Widening first keeps the shift out of
    // signed int, which a high half of 0x8000 or more would overflow.
    return shortAt(at) | uint32_t{shortAt(at + 2)} << 16;
}

// Records an extent for checkSpace, which finds overlaps between different starts. Two claims of
// the same mark can only be noticed here, because emplace keeps the first and drops the second.
// Empty extents occupy nothing and are ignored.
void FileAudit::claim(uint32_t mark, uint32_t length, const std::string& what) {
    if (length == 0) return;
    if (mark % kGranule != 0) problem(what + " at " + Hex(mark) + " is not on a granule");
    const auto [place, added] = fExtents.emplace(mark, Extent{Rounded(length), what});
    if (!added) problem(what + " and " + place->second.what + " both start at " + Hex(mark));
}

// A branch has four bytes more than a leaf before its entries, for the count of leaf entries below
// it. With versions, a branch takes 2 + 4 + 2 + 4 + 32 * 4 = 140 bytes and an object-ID leaf 2 + 4
// + 2 + 32 * 8 = 264. The result is not rounded; claim does that.
uint32_t FileAudit::nodeLength(bool leaf, int32_t capacity, uint32_t entrySize) const {
    const uint32_t fruitCount = leaf ? 0 : 4;
    return 2 + (fHasVersion ? 4 : 0) + 2 + fruitCount + static_cast<uint32_t>(capacity) * entrySize;
}

// Visits the leaf entries below a node from left to right and returns how many there are. The
// order checks in the visitors depend on that sequence. LeafEntrySize must know leafClassID,
// because with an entry size of 0 every visit would see the same entry. An unusable node counts as
// 0 entries, so the branch above it normally reports a wrong count as well.
int32_t FileAudit::walkNode(uint32_t mark, KivClassID leafClassID, const std::string& what,
                            int depth, int& deepestLeaf,
                            const std::function<void(const Entry&)>& visit) {
    const std::string where = what + " node at " + Hex(mark);
    if (depth > kDeepestSensible || mark < kHeaderLength || !inFile(mark, 4)) {
        problem(where + " lies outside the file or too deep");
        return 0;
    }
    const bool leaf = (shortAt(mark) & kLeafFlag) != 0;
    uint32_t at = fieldsOf(mark);
    const auto count = static_cast<int16_t>(shortAt(at));
    at += 2;
    const bool subclasses = leafClassID == kKivSubclassNodeID;
    // Subclass nodes hold fewer entries than they reserve room for.
    const int32_t capacity = leaf && subclasses ? kKivMaxSubclassesPerNode : kNodeCapacity;
    const int32_t reserved = leaf && subclasses ? kNodeCapacity : capacity;
    const uint32_t entrySize = leaf ? LeafEntrySize(leafClassID) : kBranchEntry;
    claim(mark, nodeLength(leaf, reserved, entrySize), where);
    // Only a root may be empty. A bad count ends the walk before it is used to read entries.
    if (count < 0 || count > capacity || (count == 0 && depth > 1)) {
        problem(where + " holds " + std::to_string(count) + " entries");
        return 0;
    }
    if (leaf) {
        // A branch left with one child gives way to it, so leaves lie at different depths.
        deepestLeaf = std::max(deepestLeaf, depth);
        // The first four bytes of an entry are its ID or mark; the second member points at what
        // follows them, if anything: a value, a mark or a length.
        for (int32_t i = 0; i < count; ++i, at += entrySize) visit({longAt(at), at + 4, entrySize});
        return count;
    }
    const auto fruitCount = static_cast<int32_t>(longAt(at));
    at += 4;
    int32_t below = 0;
    for (int32_t i = 0; i < count; ++i, at += kBranchEntry) {
        below += walkNode(longAt(at), leafClassID, what, depth + 1, deepestLeaf, visit);
    }
    // A branch stores the total of its whole subtree, so two leaves with 20 and 15 entries need 35
    // above them.
    if (below != fruitCount) {
        problem(where + " counts " + std::to_string(fruitCount) + " leaf entries below it, not " +
                std::to_string(below));
    }
    return below;
}

int32_t FileAudit::walkTree(uint32_t rootMark, KivClassID leafClassID, const std::string& what,
                            std::vector<uint32_t>* firsts) {
    // No root means an empty tree and is no problem in itself; the caller compares the 0 with its
    // own count.
    if (rootMark == 0) return 0;
    leafClassID = KivLeafClassID(leafClassID);
    if (LeafEntrySize(leafClassID) == 0) {
        problem(what + " has leaves of an unknown class " + Hex(leafClassID));
        return 0;
    }
    int deepestLeaf = 0;
    const int32_t count =
        walkNode(rootMark, leafClassID, what, 1, deepestLeaf, [&](const Entry& e) {
            if (firsts != nullptr) firsts->push_back(e.first);
        });
    fDeepest = std::max(fDeepest, deepestLeaf);
    return count;
}

void FileAudit::readHeader() {
    if (fBytes.size() < kHeaderLength) return problem("the file is shorter than its header");
    fFreeRoot = longAt(HeaderField::kFreeRoot);
    fClassRoot = longAt(HeaderField::kClassRoot);
    fClassCount = longAt(HeaderField::kClassCount);
    fNextID = longAt(HeaderField::kNextID);
    if (longAt(HeaderField::kVersion) != kCurrentVersion) problem("the format is not current");
    if (shortAt(HeaderField::kMarkSize) != 4) problem("marks are not four bytes wide");
    // HeaderField::kHeaderLength is where the field lies, 30; the plain name is the value it must
    // hold, 256.
    if (shortAt(HeaderField::kHeaderLength) != kHeaderLength) problem("the header length is odd");
    // Adds four bytes to the length of every node, so it has to be known before the first walk.
    fHasVersion = byteAt(HeaderField::kHasVersion) != 0;
    claim(0, kHeaderLength, "the header");
}

void FileAudit::readFreeSpace() {
    int deepestLeaf = 0;
    uint32_t previousEnd = 0;
    if (fFreeRoot == 0) return;
    walkNode(fFreeRoot, kKivFreeListID, "free space", 1, deepestLeaf, [&](const Entry& e) {
        const uint32_t length = longAt(e.at);
        const std::string extent = "free extent at " + Hex(e.first);
        if (length == 0 || length % kGranule != 0) problem(extent + " has length " + Hex(length));
        // After an extent at 0x100 of length 0x40, the next may start at 0x148, but not at 0x120,
        // which overlaps, nor at 0x140, which touches.
        if (e.first < previousEnd) problem(extent + " is out of order");
        if (e.first == previousEnd) problem(extent + " was not merged with its neighbour");
        previousEnd = e.first + length;
        // Free bytes are claimed like used ones, so that checkSpace does not take them for a gap
        // and notices when something else uses them.
        claim(e.first, length, extent);
    });
    if (previousEnd != 0 && previousEnd >= fBytes.size()) {
        problem("the file ends in free space, which should have been cut off");
    }
    fDeepest = std::max(fDeepest, deepestLeaf);
}

// Reads one record and returns the offset just past it, where the next one starts. The first 25
// bytes are fixed; each index then takes 14 bytes plus 4 for each tag, and the mark of the lock
// tree ends the record. Two indices, one of them with one tag, make 25 + 14 + 18 + 4 = 61 bytes.
// The byte at offset 4 is not looked at.
uint32_t FileAudit::readClassRecord(uint32_t at, ClassRecord& record) {
    record.classID = static_cast<KivClassID>(longAt(at));
    record.objectCount = longAt(at + 5);
    const std::string what = "class " + Hex(record.classID);
    if (longAt(at + 9) != 0 || longAt(at + 13) != 0) problem(what + " names another database");
    const uint32_t subclassMark = longAt(at + 17);
    const uint16_t subclassCount = shortAt(at + 21);
    const uint16_t indexCount = shortAt(at + 23);
    at += 25;
    if (indexCount < 1 || indexCount > 8)
        problem(what + " has " + std::to_string(indexCount) + " indices");
    // The bound of 8 holds whatever the stored count says, so a damaged one cannot drive the loop
    // on through the file.
    for (uint16_t i = 0; i < indexCount && i < 8; ++i) {
        const uint32_t mark = longAt(at);
        const auto indexClassID = static_cast<KivClassID>(longAt(at + 4));
        const uint16_t tags = shortAt(at + 12);
        const auto ownerID = static_cast<KivClassID>(longAt(at + 8));
        // Only the first tag is kept, with 0 for none. Together with the owner it identifies the
        // same index in other classes for checkIndex.
        record.indices.push_back({mark, indexClassID, ownerID, tags != 0 ? longAt(at + 14) : 0});
        at += 14 + 4 * uint32_t{tags};
    }
    if (longAt(at) != 0) problem(what + " has a lock tree");
    std::vector<uint32_t> subclasses;
    const int32_t listed =
        walkTree(subclassMark, kKivSubclassNodeID, what + " subclasses", &subclasses);
    if (listed != subclassCount)
        problem(what + " lists " + std::to_string(listed) + " subclasses and counts " +
                std::to_string(subclassCount));
    record.subclasses = subclasses;
    return at + 4;
}

// Compares an index tree with the objects of all classes that share it: with objects 1 and 2 in
// the owner and 5 in an heir, the tree must hold exactly 1, 2 and 5. fObjects must be complete
// before the first call.
void FileAudit::checkIndex(const ClassRecord& record, size_t position,
                           std::set<uint32_t>& seenTrees, const std::vector<ClassRecord>& all) {
    const auto& index = record.indices[position];
    const uint32_t mark = index.mark;
    const std::string what =
        "index " + std::to_string(position) + " of class " + Hex(record.classID);
    // An inherited index is the tree of the class that declares it, which all its heirs share.
    if (index.ownerID != record.classID) {
        if (mark != 0) problem(what + " is inherited and has a tree of its own");
        return;
    }
    std::set<KivClassID> sharers;
    for (const ClassRecord& other : all) {
        for (const auto& heir : other.indices) {
            // The owner matches itself here, so its own objects are wanted too.
            if (heir.ownerID == index.ownerID && heir.firstTag == index.firstTag) {
                sharers.insert(other.classID);
            }
        }
    }
    if (mark == 0) {
        for (const KivClassID sharer : sharers) {
            // fObjects has an entry only for a class with at least one object, so finding one
            // means that an object is missing from the index.
            if (fObjects.count(sharer) != 0) return problem(what + " has no tree");
        }
        return;
    }
    // Inherited indices have returned above, so a mark seen twice belongs to two separate indices.
    if (!seenTrees.insert(mark).second) return problem(what + " shares a tree by accident");
    std::set<KivObjectID> wanted;
    for (const KivClassID sharer : sharers) {
        const auto objects = fObjects.find(sharer);
        if (objects != fObjects.end())
            wanted.insert(objects->second.begin(), objects->second.end());
    }
    const KivClassID leafClassID = KivLeafClassID(index.indexClassID);
    const auto type = static_cast<KivBaseType>(static_cast<uint32_t>(leafClassID) >> 16);
    std::set<KivObjectID> held;
    int deepestLeaf = 0;
    Entry previous{0, 0, 0};
    if (LeafEntrySize(leafClassID) == 0) {
        return problem(what + " has leaves of an unknown class " + Hex(leafClassID));
    }
    walkNode(mark, leafClassID, what, 1, deepestLeaf, [&](const Entry& e) {
        if (!held.insert(e.first).second)
            problem(what + " holds " + std::to_string(e.first) + " twice");
        // An entry size of 0 says that there is no previous entry yet.
        if (previous.entrySize != 0 && IsComparable(type)) {
            const int order = CompareTyped(*this, type, previous.at, e.at);
            const bool cut = IsCut(*this, type, e.at);
            // Equal values go by rising ID: 7 with ID 4 comes before 7 with ID 9. When the text is
            // cut, the stored part cannot settle a tie, so either order passes.
            if (order > 0 || (order == 0 && !cut && previous.first > e.first)) {
                problem(what + " has " + std::to_string(e.first) + " out of order");
            }
        }
        previous = e;
    });
    fDeepest = std::max(fDeepest, deepestLeaf);
    // The sets are compared, not their sizes, so the message can show two equal numbers, as for 1
    // and 2 held where 1 and 3 are wanted.
    if (held != wanted) {
        problem(what + " holds " + std::to_string(held.size()) +
                " objects where its classes have " + std::to_string(wanted.size()));
    }
}

void FileAudit::readClasses(const RecordLayout& layout) {
    std::vector<ClassRecord> records;
    int deepestLeaf = 0;
    if (fClassRoot != 0) {
        // Class records are of varying length, so the leaves are read here and not by the walk.
        std::function<void(uint32_t, int)> walk = [&](uint32_t mark, int depth) {
            const std::string where = "class node at " + Hex(mark);
            if (depth > kDeepestSensible || mark < kHeaderLength || !inFile(mark, 4)) {
                return problem(where + " lies outside the file");
            }
            const bool leaf = (shortAt(mark) & kLeafFlag) != 0;
            uint32_t at = fieldsOf(mark);
            const auto count = static_cast<int16_t>(shortAt(at));
            at += 2;
            const int32_t capacity = leaf ? kClassesPerNode : kNodeCapacity;
            // A leaf is claimed with room for 16 records of full size, not with the bytes that its
            // packed records use.
            claim(mark, nodeLength(leaf, capacity, leaf ? kClassRecordLength : kBranchEntry),
                  where);
            // Unlike in walkNode, an empty root is refused too; a tree without classes is a root
            // mark of 0.
            if (count <= 0 || count > capacity) {
                return problem(where + " holds " + std::to_string(count) + " entries");
            }
            if (leaf) {
                deepestLeaf = std::max(deepestLeaf, depth);
                for (int16_t i = 0; i < count; ++i) {
                    records.emplace_back();
                    // The reference to the new record stays valid, because reading it adds nothing
                    // else to the vector.
                    at = readClassRecord(at, records.back());
                }
                return;
            }
            // Skips the count of entries below the branch; the total is compared with the header
            // instead.
            at += 4;
            for (int16_t i = 0; i < count; ++i, at += kBranchEntry) walk(longAt(at), depth + 1);
        };
        walk(fClassRoot, 1);
    }
    if (records.size() != fClassCount) {
        problem("the header counts " + std::to_string(fClassCount) + " classes, the tree holds " +
                std::to_string(records.size()));
    }
    std::set<KivClassID> known;
    // All IDs are gathered first, as a class may list a subclass whose record comes later.
    for (const ClassRecord& record : records) known.insert(record.classID);
    for (const ClassRecord& record : records) {
        for (const uint32_t subclass : record.subclasses) {
            if (known.count(static_cast<KivClassID>(subclass)) == 0) {
                problem("class " + Hex(record.classID) + " lists an unknown subclass " +
                        Hex(subclass));
            }
        }
    }
    // Class records sort by their IDs as signed numbers.
    for (size_t i = 1; i < records.size(); ++i) {
        // IDs from 0x80000000 up are negative as signed numbers and so come first. Equal
        // neighbours fail as well, which rules out duplicates.
        if (static_cast<int32_t>(records[i - 1].classID) >=
            static_cast<int32_t>(records[i].classID)) {
            problem("class records out of order");
        }
    }

    bool allKnown = true;
    for (const ClassRecord& record : records) {
        if (record.indices.empty()) continue;
        const std::string what = "class " + Hex(record.classID);
        if (record.indices[0].indexClassID != kKivIDIndexClassID) {
            problem(what + " has no object-ID index first");
            continue;
        }
        std::vector<uint32_t> ids;
        std::vector<uint32_t> marks;
        int deepestIDLeaf = 0;
        if (record.indices[0].mark == 0) {
            if (record.objectCount != 0) problem(what + " has objects and no tree");
            continue;
        }
        walkNode(record.indices[0].mark, kKivIDIndexClassID, what + " objects", 1, deepestIDLeaf,
                 [&](const Entry& e) {
                     ids.push_back(e.first);
                     marks.push_back(longAt(e.at));
                 });
        fDeepest = std::max(fDeepest, deepestIDLeaf);
        if (ids.size() != record.objectCount) {
            problem(what + " counts " + std::to_string(record.objectCount) + " objects, holds " +
                    std::to_string(ids.size()));
        }
        for (size_t i = 0; i < ids.size(); ++i) {
            if (i > 0 && ids[i - 1] >= ids[i]) problem(what + " has IDs out of order");
            // With fNextID at 10, the valid IDs are 1 to 9.
            if (ids[i] == 0 || ids[i] >= fNextID) {
                problem(what + " holds the ID " + std::to_string(ids[i]) + ", not yet handed out");
            }
            fObjects[record.classID].insert(ids[i]);
            // The layout is asked about each object, even after one has failed. A single object it
            // does not know, or no layout at all, turns off the search for unowned bytes, since
            // that object's own bytes would show up as a gap.
            if (!layout || !layout(*this, record.classID, ids[i], marks[i])) allKnown = false;
        }
    }
    // This waits until the objects of all classes are in fObjects, since an index can also hold
    // those of an heir read later. Index 0, the object-ID tree, was covered above.
    std::set<uint32_t> seenTrees;
    for (const ClassRecord& record : records) {
        for (size_t i = 1; i < record.indices.size(); ++i)
            checkIndex(record, i, seenTrees, records);
    }
    fDeepest = std::max(fDeepest, deepestLeaf);
    checkSpace(allKnown);
}

// Relies on the extents coming in order of their marks. Overlaps and overruns are reported in any
// case, gaps only when every object is accounted for.
void FileAudit::checkSpace(bool allKnown) {
    uint32_t end = 0;
    std::string last = "the start";
    for (const auto& [mark, extent] : fExtents) {
        if (mark < end) problem(extent.what + " overlaps " + last);
        if (mark > end && allKnown) {
            problem(std::to_string(mark - end) + " bytes after " + last + " belong to nothing");
        }
        // The file may end within its last granule: at 1001 bytes, an extent may still reach 1008.
        if (mark + extent.length > Rounded(static_cast<uint32_t>(fBytes.size()))) {
            problem(extent.what + " reaches past the end of the file");
        }
        // Keeps the furthest end so far, not that of the latest extent. After 0x100 to 0x180, a
        // small one at 0x120 must not pull the end back, or the bytes behind it would count as a
        // gap.
        if (mark + extent.length > end) {
            end = mark + extent.length;
            last = extent.what;
        }
    }
    if (allKnown && end < fBytes.size()) {
        problem(std::to_string(fBytes.size() - end) + " bytes at the end belong to nothing");
    }
}

void FileAudit::run(const RecordLayout& layout) {
    readHeader();
    // Roots and widths from a header with a problem would only produce follow-up errors.
    if (!fProblems.empty()) return;
    // Free extents have to be claimed first, because readClasses ends with the check of the space.
    readFreeSpace();
    readClasses(layout);
}

// The layout may be empty: the trees are then still checked, but unowned bytes go unreported as
// soon as the file holds an object.
FileAudit CheckFile(const std::string& path, const FileAudit::RecordLayout& layout) {
    FileAudit audit(ReadFile(path));
    audit.run(layout);
    return audit;
}
