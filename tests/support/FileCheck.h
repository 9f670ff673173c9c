#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kiv/objectmodel/Types.h"
#include "tests/support/ScratchDirectory.h"

/// Audits a committed database file from its bytes alone: the header, the free-space tree, the
/// class catalogue and every index. It claims each extent that something in the file owns, and
/// reports overlaps, space past the end, free space at the end, space that nothing owns, entries
/// out of order, wrong leaf and object counts, and indices that do not hold exactly the objects of
/// their classes.
///
/// The records of application classes are laid out by their classes, so the test that owns them
/// describes them through a `RecordLayout`; without one, unowned space is not reported.
class FileAudit {
public:
    explicit FileAudit(Bytes bytes) : fBytes(std::move(bytes)) {}

    uint8_t byteAt(uint32_t at);
    uint16_t shortAt(uint32_t at);
    uint32_t longAt(uint32_t at);

    /// Whether records carry a version after their flag word.
    bool hasVersion() const { return fHasVersion; }

    /// Where the fields of a record begin, after its flag word and version.
    uint32_t fieldsOf(uint32_t mark) const { return mark + 2 + (fHasVersion ? 4 : 0); }

    /// Records that `what` owns `length` bytes at `mark`, rounded up to the file's granule.
    void claim(uint32_t mark, uint32_t length, const std::string& what);

    /// Claims and audits a tree whose leaves are of `leafClassID`, and answers its leaf entry
    /// count. Every leaf entry's first four bytes, an ID or a mark, are added to `firsts`.
    int32_t walkTree(uint32_t rootMark, KivClassID leafClassID, const std::string& what,
                     std::vector<uint32_t>* firsts = nullptr);

    void problem(const std::string& text) { fProblems.push_back(text); }

    /// Runs the whole audit. `layout` claims the record of an object of an application class and
    /// what it owns, and answers false for a class it does not know.
    using RecordLayout =
        std::function<bool(FileAudit& audit, KivClassID classID, KivObjectID id, uint32_t mark)>;
    void run(const RecordLayout& layout);

    const std::vector<std::string>& problems() const { return fProblems; }
    int deepestTree() const { return fDeepest; }

    /// The IDs that the object-ID index of each class holds.
    const std::map<KivClassID, std::set<KivObjectID>>& objects() const { return fObjects; }

private:
    struct Entry {
        uint32_t first;  // ID or mark
        uint32_t at;     // where the rest of the entry begins
        uint32_t entrySize;
    };

    struct Extent {
        uint32_t length;
        std::string what;
    };

    struct ClassRecord {
        KivClassID classID;
        uint32_t objectCount;
        struct Index {
            uint32_t mark;
            KivClassID indexClassID;
            KivClassID ownerID;
            KivTag firstTag;
        };
        std::vector<Index> indices;
        std::vector<uint32_t> subclasses;
    };

    bool inFile(uint32_t at, uint32_t length) const {
        return at <= fBytes.size() && length <= fBytes.size() - at;
    }
    uint32_t nodeLength(bool leaf, int32_t capacity, uint32_t entrySize) const;
    int32_t walkNode(uint32_t mark, KivClassID leafClassID, const std::string& what, int depth,
                     int& deepestLeaf, const std::function<void(const Entry&)>& visit);
    void readHeader();
    void readFreeSpace();
    void readClasses(const RecordLayout& layout);
    uint32_t readClassRecord(uint32_t at, ClassRecord& record);
    void checkIndex(const ClassRecord& record, size_t position, std::set<uint32_t>& seenTrees,
                    const std::vector<ClassRecord>& all);
    void checkSpace(bool allKnown);

    Bytes fBytes;
    bool fHasVersion = false;
    uint32_t fFreeRoot = 0;
    uint32_t fClassRoot = 0;
    uint32_t fClassCount = 0;
    uint32_t fNextID = 0;
    int fDeepest = 0;
    std::map<uint32_t, Extent> fExtents;
    std::map<KivClassID, std::set<KivObjectID>> fObjects;
    std::vector<std::string> fProblems;
};

/// Audits the file at `path`; see `FileAudit`.
FileAudit CheckFile(const std::string& path, const FileAudit::RecordLayout& layout = nullptr);
