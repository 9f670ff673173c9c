// Uses the engine from a static initialiser and from a static destructor.

#include <kiv/Kiv.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr KivTag kSizeTag = KivTypedTag(kKivLongDataType, 's', 'z');

class Shoe : public TKivPersistClass<Shoe, CKivPersist, 7> {
public:
    explicit Shoe(int32_t size = 0) : fSize(size) {}

    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID) {
        record = CKivRecordMember::Join(
            record, std::make_unique<CKivLongMember>(KivOffsetOf(&Shoe::fSize), kSizeTag, "Size"));
        return CKivPersist::CreateMetadata(record, classID);
    }

private:
    int32_t fSize;
};

class Shelf {
public:
    Shelf() {
        Shoe::RegisterClass("Shoe");
        CKivMetaClass::AddIndex(Shoe::kClassID, kSizeTag);
        // Sorting comes after the class and its index are registered and before the database first
        // uses them.
        CKivMetaClass::SortMetaClasses();
        fDatabase = new CKivDatabase();
        fDatabase->setFileSpec(CKivString("shelf.kiv"));
        fDatabase->create();
        fDatabase->open(kKivReadWritePermission);
        fDatabase->addObject(TKivSwizzler<Shoe>(new Shoe(42)));
        fDatabase->commit();
        // The pointer keeps the closed database, and the destructor opens it again through the
        // same member.
        fDatabase->close();
    }

    ~Shelf() {
        fDatabase->open(kKivReadPermission);
        TKivLocalKey<TKivTypeKey<PKivLongType>> key(kSizeTag, 42);
        TKivSwizzler<Shoe> shoe;
        fDatabase->findObject(shoe, Shoe::kClassID, false, &key);
        // No test framework is running this late, so a missing shoe has to end the process
        // abnormally to be noticed.
        if (!shoe) std::abort();
        fDatabase->close();
    }

private:
    TKivSwizzler<CKivDatabase> fDatabase;
};

// Built before main starts and destroyed after it returns, which puts the commit and the lookup on
// either side of main.
const Shelf gShelf;

}  // namespace

int main() {
    std::puts(CKivEnvironment::FRevision);
}
