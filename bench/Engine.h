#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

inline constexpr int kNameLength = 16;

/// Zero-terminated.
using Name = std::array<char, kNameLength + 1>;

struct Record {
    int32_t id;
    int32_t age;
    Name name;
    double score;
};

/// Sums up the records that an engine has read, in their order.
class Digest {
public:
    void add(int32_t id, int32_t age, const char* name, double score);

    uint64_t value() const { return fValue; }
    int64_t count() const { return fCount; }

private:
    uint64_t fValue = 0;
    int64_t fCount = 0;
};

struct Setting {
    const char* name;
    /// 0 leaves Kiv's defaults alone.
    int kivCacheMegabytes;
    int sqliteCacheMegabytes;
    int changesPerCommit;
};

/// A database of records with indices on age and on name, open for as long as the object lives.
/// Failures are thrown.
class Engine {
public:
    virtual ~Engine() = default;

    virtual void begin(bool writing) = 0;

    /// Ends what `begin` started, and syncs any changes.
    virtual void commit() = 0;

    /// IDs ascend from 1.
    virtual void insert(const Record& record) = 0;
    virtual void setAge(int32_t id, int32_t age) = 0;
    virtual void remove(int32_t id) = 0;

    virtual void readByID(int32_t id, Digest& digest) = 0;
    virtual void readByName(const Name& name, Digest& digest) = 0;

    /// Both read by age, then ID. The bounds are included.
    virtual void readAges(int32_t lowest, int32_t highest, Digest& digest) = 0;
    virtual void readAll(Digest& digest) = 0;
};

// Each opens the file, and makes it if it is missing.
std::unique_ptr<Engine> OpenKiv(const std::string& path, const Setting& setting);
std::unique_ptr<Engine> OpenSQLite(const std::string& path, const Setting& setting);
std::unique_ptr<Engine> OpenLMDB(const std::string& path, const Setting& setting);
