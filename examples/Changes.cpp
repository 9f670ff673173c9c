// Shows what commit, revert and close do to the objects that an application holds.

#include <kiv/Kiv.h>

#include <cstdio>

constexpr KivTag kCountTag = KivTypedTag(kKivLongDataType, 'c', 't');

class Counter : public TKivPersistClass<Counter, CKivPersist, 31> {
public:
    explicit Counter(int32_t count = 0) : fCount(count) {}

    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID) {
        record = CKivRecordMember::Join(
            record,
            std::make_unique<CKivLongMember>(KivOffsetOf(&Counter::fCount), kCountTag, "Count"));
        return CKivPersist::CreateMetadata(record, classID);
    }

    int32_t count() const { return fCount; }
    void setCount(int32_t count) { setValue(kCountTag, kKivLongType, &count); }

private:
    int32_t fCount;
};

int32_t StoredCount(CKivDatabase* database, KivObjectID id) {
    TKivSwizzler<Counter> counter;
    database->findObject(counter, Counter::kClassID, false,
                         TKivSwizzler<CKivKey>(new CKivIDKey(id)));
    return counter != nullptr ? counter->count() : -1;
}

int main() {
    Counter::RegisterClass("Counter");
    CKivMetaClass::SortMetaClasses();

    const TKivSwizzler<CKivDatabase> database = new CKivDatabase();
    database->setFileSpec(CKivString("changes.kiv"));
    database->create();
    database->open(kKivReadWritePermission);
    const TKivSwizzler<Counter> kept = new Counter(1);
    database->addObject(kept);
    database->commit();

    // Revert gives a changed object its stored values back, and forgets an added one.
    kept->setCount(2);
    const TKivSwizzler<Counter> added = new Counter(7);
    database->addObject(added);
    database->revert();
    std::printf("After revert: count %d, %d objects, added one stored: %s\n", kept->count(),
                database->getObjectCount(Counter::kClassID), added->isPermanent() ? "yes" : "no");

    // The database has let go of the objects held before the revert: they refuse changes.
    try {
        kept->setCount(5);
    } catch (int) {
        std::printf("A held object refuses changes after revert: %s\n",
                    kept->isDetached() ? "yes" : "no");
    }
    const KivObjectID id = kept->getID();
    TKivSwizzler<Counter> found;
    database->findObject(found, Counter::kClassID, false, TKivSwizzler<CKivKey>(new CKivIDKey(id)));

    // Close discards what was not committed, unless the close action asks for a commit.
    found->setCount(3);
    database->close();
    database->open(kKivReadWritePermission);
    std::printf("After close: stored count %d\n", StoredCount(database, id));

    database->setCloseAction(kKivCloseCommit);
    TKivSwizzler<Counter> again;
    database->findObject(again, Counter::kClassID, false, TKivSwizzler<CKivKey>(new CKivIDKey(id)));
    again->setCount(4);
    database->close();
    database->open(kKivReadWritePermission);
    std::printf("After a committing close: stored count %d\n", StoredCount(database, id));

    // A walk removes through its cursor, which then stands on the next object.
    for (int32_t count = 10; count < 16; ++count) {
        database->addObject(TKivSwizzler<Counter>(new Counter(count)));
    }
    TKivSwizzler<CKivIterator> cursor;
    database->getIterator(cursor, Counter::kClassID);
    TKivSwizzler<Counter> counter;
    for (cursor->currentObject(counter); cursor->more(); cursor->currentObject(counter)) {
        if (counter->count() % 2 == 0) {
            cursor->removeCurrent();
        } else {
            cursor->nextEntry();
        }
    }
    std::printf("After removing the even counts: %d objects\n",
                database->getObjectCount(Counter::kClassID));
    database->close();

    // A failure prints its message and throws the int -3; a long is a code passed on.
    try {
        database->addObject(TKivSwizzler<Counter>(new Counter(5)));
    } catch (int failure) {
        // The engine has printed what went wrong.
        std::printf("Adding to a closed database failed: %d\n", failure);
    } catch (long code) {
        std::printf("A code was passed on: %ld\n", code);
    }
}
