/*
 * Defines a persistent class on top of Person that adds one text stored as a blob string, for
 * tests that need object data outside the record.
 */
#pragma once

#include <memory>

#include "kiv/metadata/RecordMember.h"
#include "kiv/storage/BlobString.h"
#include "kiv/storage/BlobStringMember.h"
#include "tests/support/TestDatabase.h"

inline constexpr KivTag kDiaryTag = KivFourCharCode("diar");

/// A person with a part that lies outside the record.
class Diarist : public TKivPersistClass<Diarist, Person, 710> {
public:
    explicit Diarist(int32_t age = 0, const std::string& diary = "") : TKivPersistClass(age) {
        fDiary.setText(diary.c_str());
    }

    // Person comes first, since this class derives from it and the index is declared on Person's
    // class ID, not on this one's.
    static void Register() {
        Person::Register();
        RegisterClass("Diarist");
        CKivMetaClassBase::AddIndex(Person::kClassID, kAgeTag);
    }

    // Joins its own member to the record and then passes the record on to Person, which adds the
    // inherited ones. Without that last call the inherited fields would have no description.
    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID) {
        record =
            CKivRecordMember::Join(record, std::make_unique<CKivBlobStringMember>(
                                               KivOffsetOf(&Diarist::fDiary), kDiaryTag, "Diary"));
        return Person::CreateMetadata(record, classID);
    }

    std::string diary() const { return fDiary.getText(); }

private:
    // The string is given its owner when it is constructed.
    EKivString fDiary{this};
};
