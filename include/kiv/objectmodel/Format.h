#pragma once

#include <cstdint>

#include "kiv/objectmodel/Types.h"

class CKivDatabase;
class CKivStream;
class CKivTagMap;

// The engine format versions at which the layout of a file changed.
inline constexpr uint32_t kKivFormat200 = 0x200;
inline constexpr uint32_t kKivFormat300 = 0x300;
inline constexpr uint32_t kKivFormat301 = 0x301;
inline constexpr uint32_t kKivFormat400 = 0x400;
inline constexpr uint32_t kKivFormat500 = 0x500;
inline constexpr uint32_t kKivFormat501 = 0x501;
inline constexpr uint32_t kKivFormat600 = 0x600;
inline constexpr uint32_t kKivCurrentFormat = kKivFormat600;

// How one format relates to another.
inline constexpr int32_t kKivFormatOlder = 1;
inline constexpr int32_t kKivFormatSame = 2;
inline constexpr int32_t kKivFormatNewer = 6;

/// The layout of a database file. Every stream has one that it reads and one that it writes, and
/// whatever is stored asks them for its widths and counts. A format manager sets the fields.
class CKivFormat {
public:
    CKivFormat(uint32_t userFormat, uint32_t kivFormat, bool hasVersion = true,
               bool setLeafClass = true, bool setOrder = true, bool setObjClass = true,
               uint32_t classesPerNode = 16, uint16_t indicesPerClass = 8, int32_t markSize = 4,
               int32_t idSize = 4, int32_t tagSize = 4);
    CKivFormat(const CKivFormat&) = default;
    CKivFormat& operator=(const CKivFormat&) = default;
    virtual ~CKivFormat() = default;

    /// Reads the format record in the form of `fKivFormat`, which must be set already. Fails with
    /// "OS Error!" for widths and counts that no file can have.
    virtual void readObject(CKivStream* stream);

    /// Writes the format record, always in its current form.
    virtual void writeObject(CKivStream* stream);

    /// `kKivFormatNewer` when this engine format or this user format is above the other's,
    /// `kKivFormatSame` when both are equal, else `kKivFormatOlder`.
    virtual int32_t compareClasses(CKivFormat* other) const;

    /// Always `kKivFormatSame`: indices are laid out alike in every format.
    virtual int32_t compareIndices(CKivFormat* other) const;

    /// Whether the engine format is from before classes and tags were renumbered.
    bool isLegacy() const { return fKivFormat < kKivFormat600; }

    /// The application's own format number.
    uint32_t fUserFormat;
    /// The engine format version.
    uint32_t fKivFormat;
    /// Whether nodes of the formats 0x500 to 0x5FF store how many leaf entries lie below them.
    bool fUseFruitCount = FUseFruitCount;
    /// Whether stored sets carry their node class, their order and the class of their objects.
    bool fSetLeafClass;
    bool fSetOrder;
    bool fSetObjClass;
    /// Whether records carry their "Version" field.
    bool fHasVersion;
    uint32_t fClassesPerNode;
    uint16_t fIndicesPerClass;
    int32_t fTagsPerOrder = 4;
    /// Stored widths in bytes.
    int32_t fMarkSize;
    int32_t fIDSize;
    int32_t fTagSize;
    int32_t fEntriesPerNode = 32;
    /// The bytes reserved for the database header.
    int32_t fHeaderLength = 256;
    /// Renumbers the application's tags when a legacy file is read. Optional, and not owned.
    CKivTagMap* fTagMap = nullptr;

    /// Copied into every new format.
    static inline constinit bool FUseFruitCount = false;
};

/// The source of formats. One manager, by default the environment, serves the whole process; an
/// application gives its databases another layout or user format by making a manager of its own.
///
/// A manager is registered when there is none yet or when its priority is above the registered
/// one's, which is then deleted. The end of the current environment deletes the registered manager
/// too, so a manager that may still be registered by then has to be made with `new`. An environment
/// is never deleted by a manager, and takes over again when the registered manager ends.
class CKivFormatMgr {
public:
    explicit CKivFormatMgr(int32_t priority = 0, uint32_t userFormat = 0);
    CKivFormatMgr(const CKivFormatMgr&) = delete;
    CKivFormatMgr& operator=(const CKivFormatMgr&) = delete;

    /// Deletes the successor too, unless that is an environment or is still registered.
    virtual ~CKivFormatMgr() noexcept(false);

    /// A new format, which the caller owns. `stream` may be null.
    virtual CKivFormat* getFormat(CKivStream* stream, bool forOutput, uint32_t kivFormat,
                                  uint32_t userFormat);

    /// The user format in which `database` is to be written.
    virtual uint32_t getUserFormat(const CKivDatabase* database);

    int32_t getPriority() const { return fPriority; }

    /// The manager that outranked this one when it was made, or null.
    CKivFormatMgr* getSuccessor() const { return fSuccessor; }

    /// The registered manager.
    static inline constinit CKivFormatMgr* FFormatMgr = nullptr;

protected:
    /// Takes over another manager's priority, user format and successor.
    void takeStateFrom(CKivFormatMgr& other);

    /// Deletes `manager` unless it is null or an environment.
    static void Discard(CKivFormatMgr* manager);

private:
    virtual bool isEnvironment() const { return false; }

    int32_t fPriority;
    uint32_t fUserFormat;
    CKivFormatMgr* fSuccessor = nullptr;

    /// All managers alive, so that none is left naming a successor that has ended.
    static inline constinit CKivFormatMgr* FManagers = nullptr;
    CKivFormatMgr* fNextManager;
};
