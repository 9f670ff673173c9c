/*
 * Runs the engine's operations as SQL statements that are prepared once, when the database opens,
 * and reused for each call. Connect sets up the file and its tables, Statement binds, steps and
 * resets, and the engine maps each operation to one statement. Results flow row by row from SQLite
 * into the digest.
 */
#include <sqlite3.h>

#include <stdexcept>

#include "Engine.h"

namespace {

// SQLITE_ROW counts as a failure here, so run suits only statements that answer no rows.
void Check(int result) {
    if (result != SQLITE_OK && result != SQLITE_DONE) {
        throw std::runtime_error(sqlite3_errstr(result));
    }
}

using Connection = std::unique_ptr<sqlite3, decltype(&sqlite3_close)>;

Connection Connect(const std::string& path, int cacheMegabytes) {
    sqlite3* handle = nullptr;
    Check(sqlite3_open_v2(path.c_str(), &handle,
                          SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                          nullptr));
    Connection connection(handle, sqlite3_close);
    // A negative cache size is in KiB, so 4 MB becomes -4096. With the journal off, a transaction
    // cannot be rolled back. The tables are made only if missing, because the workload opens the
    // same file repeatedly.
    const std::string setUp = "PRAGMA cache_size = -" + std::to_string(cacheMegabytes * 1024) + R"(;
        PRAGMA journal_mode = OFF;
        PRAGMA synchronous = FULL;
        PRAGMA locking_mode = EXCLUSIVE;
        CREATE TABLE IF NOT EXISTS row (id INTEGER PRIMARY KEY, age INTEGER, name TEXT, score REAL);
        CREATE INDEX IF NOT EXISTS by_age ON row (age);
        CREATE INDEX IF NOT EXISTS by_name ON row (name);)";
    Check(sqlite3_exec(handle, setUp.c_str(), nullptr, nullptr, nullptr));
    return connection;
}

// Owns one prepared statement. Copying is barred, since two owners would finalize the same handle.
class Statement {
public:
    Statement(const Connection& connection, const char* sql) {
        Check(sqlite3_prepare_v3(connection.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &fHandle,
                                 nullptr));
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(fHandle); }

    void run(const auto&... values) {
        bindAll(values...);
        Check(sqlite3_step(fHandle));
        // SQLite refuses new values for a statement that has been stepped and not reset.
        sqlite3_reset(fHandle);
    }

    void read(Digest& digest, const auto&... values) {
        bindAll(values...);
        int result = 0;
        while ((result = sqlite3_step(fHandle)) == SQLITE_ROW) {
            // The column numbers follow the order in CREATE TABLE. The text pointer holds only
            // until the next step, so the digest has to use it at once.
            digest.add(sqlite3_column_int(fHandle, 0), sqlite3_column_int(fHandle, 1),
                       reinterpret_cast<const char*>(sqlite3_column_text(fHandle, 2)),
                       sqlite3_column_double(fHandle, 3));
        }
        // The loop stops at whatever is not a row: SQLITE_DONE passes, an error throws.
        Check(result);
        sqlite3_reset(fHandle);
    }

private:
    void bindAll(const auto&... values) {
        // The comma fold runs left to right, so the values take positions 1, 2 and so on. It stays
        // unused for statements without values, such as BEGIN.
        [[maybe_unused]] int position = 0;
        (Check(bind(++position, values)), ...);
    }

    int bind(int position, int32_t value) { return sqlite3_bind_int(fHandle, position, value); }
    int bind(int position, double value) { return sqlite3_bind_double(fHandle, position, value); }
    int bind(int position, const Name& name) {
        // The length leaves out the terminating zero. SQLITE_STATIC makes no copy, so the name has
        // to live until the statement has been stepped.
        return sqlite3_bind_text(fHandle, position, name.data(), kNameLength, SQLITE_STATIC);
    }

    sqlite3_stmt* fHandle = nullptr;
};

class SQLiteEngine : public Engine {
public:
    SQLiteEngine(const std::string& path, const Setting& setting)
        : fConnection(Connect(path, setting.sqliteCacheMegabytes)) {}

    void begin(bool /*writing*/) override { fBegin.run(); }
    void commit() override { fCommit.run(); }

    void insert(const Record& record) override {
        fInsert.run(record.id, record.age, record.name, record.score);
    }

    // The age comes first, as in the SQL. Both are int32_t, so the compiler would not notice a
    // swap.
    void setAge(int32_t id, int32_t age) override { fUpdate.run(age, id); }
    void remove(int32_t id) override { fDelete.run(id); }
    void readByID(int32_t id, Digest& digest) override { fByID.read(digest, id); }
    void readByName(const Name& name, Digest& digest) override { fByName.read(digest, name); }

    void readAges(int32_t lowest, int32_t highest, Digest& digest) override {
        fAges.read(digest, lowest, highest);
    }

    void readAll(Digest& digest) override { fAll.read(digest); }

private:
    // Has to stay the first member: the statements are prepared on it, and being destroyed in
    // reverse order they are finalized before it closes.
    Connection fConnection;
    Statement fBegin{fConnection, "BEGIN"};
    Statement fCommit{fConnection, "COMMIT"};
    Statement fInsert{fConnection, "INSERT INTO row VALUES (?, ?, ?, ?)"};
    Statement fUpdate{fConnection, "UPDATE row SET age = ? WHERE id = ?"};
    Statement fDelete{fConnection, "DELETE FROM row WHERE id = ?"};
    Statement fByID{fConnection, "SELECT * FROM row WHERE id = ?"};
    // Names are not declared unique, and the limit keeps this to one record, as in the other
    // engines.
    Statement fByName{fConnection, "SELECT * FROM row WHERE name = ? LIMIT 1"};
    // Ordering by ID within an age matters, because the digest depends on the order of the
    // records.
    Statement fAges{fConnection, "SELECT * FROM row WHERE age BETWEEN ? AND ? ORDER BY age, id"};
    Statement fAll{fConnection, "SELECT * FROM row ORDER BY age, id"};
};

}  // namespace

std::unique_ptr<Engine> OpenSQLite(const std::string& path, const Setting& setting) {
    return std::make_unique<SQLiteEngine>(path, setting);
}
