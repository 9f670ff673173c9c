// Exports a database through a filter, and imports the export into another database.

#include <kiv/Kiv.h>

#include <cstdio>

constexpr KivTag kTextTag = KivTypedTag(kKivBlobStringDataType, 't', 'x');

// The text may have any length. It lies apart from the record, and is read when it is asked for.
class Note : public TKivPersistClass<Note, CKivPersist, 1> {
public:
    explicit Note(const char* text = "") { fText.setText(text); }

    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID) {
        record = CKivRecordMember::Join(record, std::make_unique<CKivBlobStringMember>(
                                                    KivOffsetOf(&Note::fText), kTextTag, "Text"));
        return CKivPersist::CreateMetadata(record, classID);
    }

    const char* text() const { return fText.getText(); }

private:
    EKivString fText{this};
};

// A filter defines an export format. This one writes each object's class ID, its ID and then its
// fields. References and sets name objects by ID, so an import keeps the IDs that the filter gives.
class ListFilter : public CKivFilter {
public:
    explicit ListFilter(const CKivString& path) : CKivFilter(&path) {
        setFormats(kKivCurrentFormat, 0);
    }

    void writeObjectSafely(CKivPersist* object, uint32_t, uint32_t) override {
        writeLong(object->getClassID(), kKivNullTag);
        writeID(object->getID(), kKivNullTag);
        object->writeObject(this, kKivNullTag);
    }

    void readNextObject(TKivSwizzler<CKivPersist>& object, CKivDatabase* database, int32_t,
                        uint32_t, uint32_t) override {
        if (getMark() == getLength()) return;
        CKivPersist::GetByClassID(object, readLong(kKivNullTag), database);
        KivRequire(object != nullptr);
        object->setID(readID(kKivNullTag));
        object->readObject(this, kKivNullTag);
    }

    void writeBlobString(const void* bytes, int32_t length, KivTag tag) override {
        writeLong(length, tag);
        if (length > 0) writeEncodedBlob(bytes, length, tag);
    }

    void* readBlobString(int32_t& length, bool, KivTag tag) override {
        length = readLong(tag);
        KivRequire(length >= 0 && static_cast<uint32_t>(length) <= getLength() - getMark());
        if (length == 0) return nullptr;
        char* bytes = EKivBlob::Allocate(length);
        readEncodedBlob(bytes, length, tag);
        return bytes;
    }
};

TKivSwizzler<CKivDatabase> CreateDatabase(const char* path) {
    TKivSwizzler<CKivDatabase> database = new CKivDatabase();
    database->setFileSpec(CKivString(path));
    database->create();
    database->open(kKivReadWritePermission);
    return database;
}

int main() {
    Note::RegisterClass("Note");
    CKivMetaClass::SortMetaClasses();

    const TKivSwizzler<CKivDatabase> original = CreateDatabase("notes.kiv");
    for (const char* text : {"Water the tomatoes", "Return the ladder"}) {
        const TKivSwizzler<Note> note = new Note(text);
        original->addObject(note);
    }
    original->commit();

    ListFilter filter(CKivString("notes.export"));
    filter.create();
    original->exportObjects(&filter);
    std::printf("Exported %d notes\n", original->getObjectCount(Note::kClassID));
    original->close();

    const TKivSwizzler<CKivDatabase> copy = CreateDatabase("notes-copy.kiv");
    copy->importObjects(&filter);
    copy->commit();

    TKivSwizzler<CKivIterator> cursor;
    copy->getIterator(cursor, Note::kClassID);
    TKivSwizzler<Note> note;
    for (cursor->currentObject(note); cursor->more(); cursor->nextObject(note)) {
        std::printf("Imported: %s\n", note->text());
    }
    copy->close();
}
