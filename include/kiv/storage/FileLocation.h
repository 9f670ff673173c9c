#pragma once

#include <cstdint>

#include "kiv/storage/Blob.h"
#include "kiv/storage/ContainerLocation.h"

inline constexpr KivClassID kKivFileLocationID = static_cast<KivClassID>(0xC6000028);

inline constexpr KivTag kKivPathnameTag = KivTypedTag(kKivBlobDataType, 'p', 'a');
inline constexpr KivTag kKivNativePathnameTag = KivTypedTag(kKivBlobDataType, 'n', 'p');
inline constexpr KivTag kKivFileSpecTag = KivTypedTag(kKivFileSpecDataType, 's', 'p');
inline constexpr KivTag kKivIsConsistentTag = KivTypedTag(kKivBooleanDataType, 'c', 's');

/// Names a database file by its path.
///
/// What is stored is the universal path: "file://" and then the native path. The native path is
/// derived from it again with '\' for every '/'. Both separate components, so /tmp/a.db and
/// \tmp\a.db are one file. A native path has at most 254 characters, and a relative one counts from
/// the working directory. UTF-16 paths are narrowed to the low byte of each unit.
class CKivFileLocation
    : public TKivPersistClass<CKivFileLocation, CKivContainerLocation, kKivFileLocationID> {
public:
    explicit CKivFileLocation(uint32_t type = 0, signed char closeAction = 0);

    /// The native path; never null. A stored path that is too long fails with "OS Error!".
    const char* getFileSpec() const;

    /// A path that was cut because it was too long fails here, and in the other setters of paths,
    /// with "OS Error!".
    void setFileSpec(const CKivString* path);

    void getName(CKivString& name) const override;
    void getName(CKivUnicode& name) const override;
    void getPathName(CKivString& path) const override;
    void getPathName(CKivUnicode& path) const override;
    void setPathName(const CKivString& path) override;
    void setPathName(const CKivUnicode& path) override;

    /// The first seven characters of a universal path are skipped, whatever they are.
    virtual void getUniversalPath(CKivString& path) const;
    virtual void getUniversalPath(CKivUnicode& path) const;
    virtual void setUniversalPath(const CKivString& path);
    virtual void setUniversalPath(const CKivUnicode& path);

    /// Whether two native paths are spelt alike, but for their separators. Neither "." nor links
    /// are resolved.
    static bool IsSamePath(const char* first, const char* second);

    /// Whether two native paths name one existing file, however they are spelt.
    static bool IsSameFile(const char* first, const char* second);

    /// True for a location of the same class with the same path, and with the same expected
    /// database ID if this one expects and matches one.
    bool operator==(const CKivLocation& other) const override;

    /// A file location asks nobody.
    bool chooseLocation(CKivString* /*message*/) override { return false; }
    bool chooseLocation(CKivUnicode* /*message*/) override { return false; }

    /// Makes an empty file, also in place of an existing one. A file that a file stream has open
    /// fails with "File create failed!" and stays as it is.
    void create(uint32_t creator) const override;

    /// Only a regular file counts.
    bool exists() const override;

    /// A file that a file stream has open fails with "File delete failed!" and stays.
    void removeContainer() const override;
    CKivContainerStream* getStream(CKivDatabase* database) const override;

    void readObject(CKivStream* stream, KivTag tag) override;
    bool revert(CKivDatabase* database) override;
    void update(const CKivPersist* source) override;
    bool purge(CKivSwizzler& holder, int32_t* budget) const override;

    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID);

private:
    void convertFromUniversal() const;
    void convertFromFileSpec();
    void setUniversalText(const char* path);

    char fPathType = 0;
    EKivBlob fPathname;
    // Derived from the universal path when first needed.
    mutable EKivBlob fNativePathname;
    mutable CKivString fFileSpec;
    mutable bool fIsConsistent = false;
};
