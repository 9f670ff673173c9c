// Stores a few objects, reopens the file, finds one and walks them all.

#include <kiv/Kiv.h>

#include <cstdio>
#include <string_view>

// A tag names a field: its type, and two letters of your choice.
constexpr KivTag kNameTag = KivTypedTag(kKivStringDataType, 'n', 'm');
constexpr KivTag kAgeTag = KivTypedTag(kKivLongDataType, 'a', 'g');

// A persistent class states itself, its superclass and a class ID, and describes its fields.
class Person : public TKivPersistClass<Person, CKivPersist, 1> {
public:
    explicit Person(const char* name = "", int32_t age = 0) : fAge(age) {
        // A name that fills the field is kept without a terminator, as the engine keeps it.
        std::string_view(name).copy(fName, sizeof fName);
    }

    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID) {
        record = CKivRecordMember::Join(
            record,
            std::make_unique<CKivStringMember>(KivOffsetOf(&Person::fName), kNameTag, "Name", 32),
            std::make_unique<CKivLongMember>(KivOffsetOf(&Person::fAge), kAgeTag, "Age"));
        return CKivPersist::CreateMetadata(record, classID);
    }

    // setValue keeps the indices right, and tells the database of the change.
    void haveBirthday() {
        const int32_t age = fAge + 1;
        setValue(kAgeTag, kKivLongType, &age);
    }

    void print(const char* label) const {
        std::printf("%s %.*s, %d\n", label, static_cast<int>(sizeof fName), fName, fAge);
    }

private:
    char fName[32] = {};
    int32_t fAge;
};

int main() {
    Person::RegisterClass("Person");
    CKivMetaClass::AddIndex(Person::kClassID, kAgeTag);
    CKivMetaClass::SortMetaClasses();

    // A swizzler is a counted reference.
    const TKivSwizzler<CKivDatabase> database = new CKivDatabase();
    database->setFileSpec(CKivString("people.kiv"));
    database->create();
    database->open(kKivReadWritePermission);
    for (const TKivSwizzler<Person> person :
         {new Person("Noor", 41), new Person("Ivo", 29), new Person("Mei", 35)}) {
        database->addObject(person);
        person->print("Stored");
    }
    database->commit();
    database->close();

    database->open(kKivReadWritePermission);
    TKivSwizzler<Person> person;
    const TKivSwizzler<CKivKey> aged29 = new TKivTypeKey<PKivLongType>(kAgeTag, 29);
    database->findObject(person, Person::kClassID, true, aged29);
    person->print("Found");
    person->haveBirthday();
    database->commit();

    const CKivOrder byAge{kAgeTag};
    TKivSwizzler<CKivIterator> cursor;
    database->getIterator(cursor, Person::kClassID, true, nullptr, &byAge);
    for (cursor->currentObject(person); cursor->more(); cursor->nextObject(person)) {
        person->print("By age:");
    }
    database->close();
}
