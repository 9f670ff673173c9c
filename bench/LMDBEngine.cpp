/*
 * Stores records in LMDB as raw bytes in three tables: the rows by ID, and two hand-kept indices
 * that lead from an age or a name to IDs. Each change has to update the indices along with the
 * row. All access goes through the one current transaction, so begin comes before any read or
 * change and commit ends it.
 */
#include <lmdb.h>

#include <cstring>
#include <limits>
#include <stdexcept>

#include "Engine.h"

namespace {

// The file cannot outgrow the map: past 4 GiB a put fails.
constexpr size_t kMapSize = size_t{4} << 30;

void Check(int result) {
    if (result != MDB_SUCCESS) throw std::runtime_error(mdb_strerror(result));
}

// The result points at the value and does not copy it, so the value has to outlive the MDB_val.
template <class T>
MDB_val BytesOf(const T& value) {
    return {sizeof value, const_cast<T*>(&value)};
}

// Copies the bytes out, since LMDB's memory need not be aligned for T and stays valid only until
// the next change or the end of the transaction.
template <class T>
T ValueOf(const MDB_val& bytes) {
    T value;
    std::memcpy(&value, bytes.mv_data, sizeof value);
    return value;
}

/// Records are kept by ID. Each index maps its value to the sorted IDs that have it.
class LMDBEngine : public Engine {
public:
    explicit LMDBEngine(const std::string& path) {
        // Lets one key hold many IDs of equal size, compared as integers, so that they come out in
        // ascending order.
        constexpr unsigned kIndex = MDB_CREATE | MDB_DUPSORT | MDB_DUPFIXED | MDB_INTEGERDUP;
        Check(mdb_env_create(&fEnvironment));
        Check(mdb_env_set_mapsize(fEnvironment, kMapSize));
        // Has to cover the three named tables opened below, and be set before the environment is
        // opened.
        Check(mdb_env_set_maxdbs(fEnvironment, 3));
        Check(mdb_env_open(fEnvironment, path.c_str(), MDB_NOSUBDIR | MDB_NOLOCK, 0666));
        // Creating tables needs a writing transaction, and its commit keeps the handles valid for
        // later ones.
        begin(true);
        Check(mdb_dbi_open(fTransaction, "rows", MDB_CREATE | MDB_INTEGERKEY, &fRows));
        Check(mdb_dbi_open(fTransaction, "ages", kIndex | MDB_INTEGERKEY, &fAges));
        Check(mdb_dbi_open(fTransaction, "names", kIndex, &fNames));
        commit();
    }

    ~LMDBEngine() override { mdb_env_close(fEnvironment); }

    void begin(bool writing) final {
        Check(mdb_txn_begin(fEnvironment, nullptr, writing ? 0 : MDB_RDONLY, &fTransaction));
    }

    void commit() final { Check(mdb_txn_commit(fTransaction)); }

    void insert(const Record& record) override {
        // MDB_APPEND adds at the end without a search and fails if the key is not above the last
        // one, hence the rule that IDs ascend.
        put(fRows, record.id, record, MDB_APPEND);
        put(fAges, record.age, record.id);
        put(fNames, record.name, record.id);
    }

    void setAge(int32_t id, int32_t age) override {
        auto record = get<Record>(fRows, id);
        // The old age is needed to find the index entry, so this precedes the assignment. Moving
        // ID 7 from age 30 to 41 deletes the pair (30, 7) and adds (41, 7); other IDs of age 30
        // stay.
        erase(fAges, record.age, id);
        record.age = age;
        put(fAges, age, id);
        put(fRows, id, record);
    }

    void remove(int32_t id) override {
        const auto record = get<Record>(fRows, id);
        erase(fAges, record.age, id);
        erase(fNames, record.name, id);
        erase(fRows, id, record);
    }

    void readByID(int32_t id, Digest& digest) override {
        const auto record = get<Record>(fRows, id);
        digest.add(record.id, record.age, record.name.data(), record.score);
    }

    void readByName(const Name& name, Digest& digest) override {
        // Among several IDs with the same name, mdb_get answers the first, which is the lowest.
        readByID(get<int32_t>(fNames, name), digest);
    }

    void readAges(int32_t lowest, int32_t highest, Digest& digest) override {
        MDB_cursor* cursor = nullptr;
        Check(mdb_cursor_open(fTransaction, fAges, &cursor));
        MDB_val age = BytesOf(lowest);
        MDB_val id{};
        // Lands on the first age that is not below the lowest. MDB_NEXT then goes through the IDs
        // of one age before the next age, which gives the order by age, then ID.
        int result = mdb_cursor_get(cursor, &age, &id, MDB_SET_RANGE);
        while (result == MDB_SUCCESS && ValueOf<int32_t>(age) <= highest) {
            readByID(ValueOf<int32_t>(id), digest);
            result = mdb_cursor_get(cursor, &age, &id, MDB_NEXT);
        }
        mdb_cursor_close(cursor);
        // Running off the end of the index is a normal end, as is meeting an age above the
        // highest.
        if (result != MDB_NOTFOUND) Check(result);
    }

    void readAll(Digest& digest) override {
        readAges(0, std::numeric_limits<int32_t>::max(), digest);
    }

private:
    // The argument types fix the stored sizes. Integer keys in a table must all have one size, so
    // IDs and ages are passed as int32_t throughout.
    void put(MDB_dbi table, const auto& key, const auto& value, unsigned flags = 0) {
        MDB_val keyBytes = BytesOf(key);
        MDB_val valueBytes = BytesOf(value);
        Check(mdb_put(fTransaction, table, &keyBytes, &valueBytes, flags));
    }

    void erase(MDB_dbi table, const auto& key, const auto& value) {
        MDB_val keyBytes = BytesOf(key);
        MDB_val valueBytes = BytesOf(value);
        // In an index the value picks one ID among those of the key. The rows table has no
        // duplicates, so there LMDB ignores it.
        Check(mdb_del(fTransaction, table, &keyBytes, &valueBytes));
    }

    template <class Value>
    Value get(MDB_dbi table, const auto& key) {
        MDB_val keyBytes = BytesOf(key);
        MDB_val valueBytes{};
        Check(mdb_get(fTransaction, table, &keyBytes, &valueBytes));
        return ValueOf<Value>(valueBytes);
    }

    MDB_env* fEnvironment = nullptr;
    // Valid only between begin and commit.
    MDB_txn* fTransaction = nullptr;
    MDB_dbi fRows = 0;
    MDB_dbi fAges = 0;
    MDB_dbi fNames = 0;
};

}  // namespace

// The cache sizes do not apply, as LMDB reads through its memory map.
std::unique_ptr<Engine> OpenLMDB(const std::string& path, const Setting& /*setting*/) {
    return std::make_unique<LMDBEngine>(path);
}
