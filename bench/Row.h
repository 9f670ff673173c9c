/*
 * Maps a benchmark record onto a persistent Kiv class with indices on age and name. The tags tie
 * the parts together: a field's metadata, its index and the search keys have to use the same one.
 * The class has to be registered before rows are stored or sought.
 */
#pragma once

#include <algorithm>

#include "Engine.h"
#include "kiv/Kiv.h"

inline constexpr KivTag kAgeTag = KivTypedTag(kKivLongDataType, 'a', 'g');
inline constexpr KivTag kNameTag = KivTypedTag(kKivStringDataType, 'n', 'm');
inline constexpr KivTag kScoreTag = KivTypedTag(kKivDoubleDataType, 's', 'c');

/// A record as Kiv stores it.
class Row : public TKivPersistClass<Row, CKivPersist, 1> {
public:
    Row() = default;
    explicit Row(const Record& record) : fAge(record.age), fScore(record.score) {
        std::copy(record.name.begin(), record.name.end(), fName);
    }

    static void Register() {
        // Each engine that opens calls this, so a repeated call has to do nothing.
        if (FMetaInited) return;
        RegisterClass("Row");
        CKivMetaClass::AddIndex(kClassID, kAgeTag);
        CKivMetaClass::AddIndex(kClassID, kNameTag);
        CKivMetaClass::SortMetaClasses();
    }

    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID) {
        // Each member pairs a field's offset with its tag, so a new field needs an entry here too.
        record = CKivRecordMember::Join(
            record, std::make_unique<CKivLongMember>(KivOffsetOf(&Row::fAge), kAgeTag, "Age"),
            std::make_unique<CKivStringMember>(KivOffsetOf(&Row::fName), kNameTag, "Name",
                                               sizeof fName),
            std::make_unique<CKivDoubleMember>(KivOffsetOf(&Row::fScore), kScoreTag, "Score"));
        return CKivPersist::CreateMetadata(record, classID);
    }

    // Goes through setValue with the tag, not a plain assignment, so that Kiv learns which indexed
    // value changes.
    void setAge(int32_t age) { setValue(kAgeTag, kKivLongType, &age); }
    void addTo(Digest& digest) const { digest.add(getID(), fAge, fName, fScore); }

private:
    int32_t fAge = 0;
    char fName[kNameLength + 1] = {};
    double fScore = 0;
};
