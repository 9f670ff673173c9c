/*
 * Adapts a Kiv database of Row objects to the engine interface. Changes and reads by ID first turn
 * the ID into a live Row through find, while range reads and full scans share one walk in age
 * order. Kiv is not told when a transaction begins: begin stores a flag, and commit acts on it.
 */
#include <stdexcept>

#include "Row.h"

namespace {

constexpr int32_t kMegabyte = 1024 * 1024;

/// Gives a quarter of the cache to file blocks and the rest to objects.
void SetCache(int megabytes) {
    // Dividing first keeps the share in whole megabytes: 512 gives 128 MB for blocks and leaves
    // 384 MB for objects. The arithmetic is 32-bit, so the setting has to stay below 2048.
    const int32_t blockBytes = megabytes / 4 * kMegabyte;
    CKivEnvironment::GetCurrent().setIOBlockCount(blockBytes / sizeof(CKivIOBlock));
    CKivRecyclable::SetCacheSize(megabytes * kMegabyte - blockBytes,
                                 CKivRecyclable::kDefaultReserveSize);
}

class KivEngine : public Engine {
public:
    KivEngine(const std::string& path, const Setting& setting) {
        Row::Register();
        if (setting.kivCacheMegabytes != 0) SetCache(setting.kivCacheMegabytes);
        fDatabase = new CKivDatabase();
        if (fDatabase->open(CKivString(path.c_str()), kKivReadWritePermission) != 0) {
            throw std::runtime_error("cannot open " + path);
        }
    }

    ~KivEngine() noexcept override { fDatabase->close(); }

    void begin(bool writing) override { fWriting = writing; }

    // After a transaction that only read, there is nothing to hand to Kiv.
    void commit() override {
        if (fWriting) fDatabase->commit();
    }

    // The record's ID is not passed on. The database numbers its objects itself, and the two agree
    // because IDs ascend from 1.
    void insert(const Record& record) override {
        const TKivSwizzler<Row> row = new Row(record);
        fDatabase->addObject(row);
    }

    void setAge(int32_t id, int32_t age) override { find(id)->setAge(age); }
    void remove(int32_t id) override { fDatabase->removeObject(find(id)); }
    void readByID(int32_t id, Digest& digest) override { find(id)->addTo(digest); }

    // A name that is not there adds nothing to the digest, whereas a missing ID throws in find.
    void readByName(const Name& name, Digest& digest) override {
        TKivLocalKey<TKivKey<PKivStringPtrType>> key(kNameTag, name.data());
        TKivSwizzler<Row> row;
        fDatabase->findObject(row, Row::kClassID, false, &key);
        if (row) row->addTo(digest);
    }

    void readAges(int32_t lowest, int32_t highest, Digest& digest) override {
        const TKivSwizzler<CKivKey> range =
            new CKivRangeKey(new TKivTypeKey<PKivLongType>(kAgeTag, lowest),
                             new TKivTypeKey<PKivLongType>(kAgeTag, highest));
        readByAge(range, digest);
    }

    void readAll(Digest& digest) override { readByAge(nullptr, digest); }

private:
    // Throws instead of answering null, so callers use the result unchecked.
    TKivSwizzler<Row> find(int32_t id) {
        TKivSwizzler<Row> row;
        CKivPersist::FindByID(row, fDatabase, Row::kClassID, id, false);
        if (!row) throw std::runtime_error("Kiv has lost a record");
        return row;
    }

    // A null key sets no bounds, which is how readAll visits all rows. The walk ends when the
    // cursor leaves row null.
    void readByAge(CKivKey* key, Digest& digest) {
        const CKivOrder byAge{kAgeTag};
        TKivSwizzler<CKivIterator> cursor;
        fDatabase->getIterator(cursor, Row::kClassID, false, key, &byAge);
        TKivSwizzler<Row> row;
        for (cursor->currentObject(row); row; cursor->nextObject(row)) row->addTo(digest);
    }

    TKivSwizzler<CKivDatabase> fDatabase;
    bool fWriting = false;
};

}  // namespace

std::unique_ptr<Engine> OpenKiv(const std::string& path, const Setting& setting) {
    return std::make_unique<KivEngine>(path, setting);
}
