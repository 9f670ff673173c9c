#pragma once

#include <cstdint>
#include <string>

#include "tests/database/Diarist.h"

inline constexpr int32_t kOldFilePeople = 40;
inline constexpr char kOldDiary[] = "Dear diary";

/// The people have the IDs 2, 4, 6 and so on, and the later ones are the younger.
inline KivObjectID OldPersonID(int32_t person) {
    return 2 * (person + 1);
}

inline int32_t OldPersonAge(int32_t person) {
    return 100 - person;
}

inline std::string OldPersonName(int32_t person) {
    return "person " + std::to_string(person);
}

/// Lays out a file of an old format: people in a tree of leaves and branches, with an index on
/// their age, and one object of a subclass that has a blob.
class OldFile {
public:
    explicit OldFile(uint32_t version, int32_t subclassID = Diarist::kClassID,
                     int32_t people = kOldFilePeople);

    const Bytes& bytes() const { return fBytes; }
    int32_t people() const { return fPeople; }

    /// Where the last object-ID leaf of the people begins.
    uint32_t lastLeaf() const { return fLastLeaf; }

    /// Above every person's ID; the constants unless there are many people.
    KivObjectID diaristID() const;
    KivObjectID nextID() const;

private:
    struct Marks {
        uint32_t byID;
        uint32_t byAge;
    };

    void put(int width, uint64_t value);
    void putText(const std::string& text, size_t width);
    uint32_t beginRecord(uint32_t flags);
    uint32_t beginNode(uint32_t flags, int32_t count);
    uint32_t putPerson(int32_t age, const std::string& name);
    template <class PutEntry>
    uint32_t putTree(PutEntry putEntry);
    Marks putPeople();
    Marks putDiarist();
    uint32_t putList(int32_t subclassID);
    void putClass(int32_t classID, int32_t objects, uint32_t subclassList, int32_t indices);
    void putIndex(int32_t nodeClass, uint32_t mark, int32_t owner, uint32_t tag);
    void putHeader(uint32_t catalogue);

    uint32_t fVersion;
    int32_t fPeople;
    Bytes fBytes;
    uint32_t fLastLeaf = 0;
};
