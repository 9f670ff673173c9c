#include "kiv/storage/FileLocation.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "kiv/metadata/BlobMember.h"
#include "kiv/metadata/CharMember.h"
#include "kiv/metadata/DelegateMember.h"
#include "kiv/metadata/StringMember.h"
#include "kiv/metadata/TypeMember.h"
#include "kiv/storage/FileStream.h"
#include "module/StaticInit.h"
#include "storage/PosixFile.h"

namespace {

constexpr std::string_view kUniversalPrefix = "file://";
constexpr int16_t kFileSpecFieldSize = CKivString::kMaxLength + 1;

constexpr char kCreateFailedMessage[] = "File create failed!";
constexpr char kDeleteFailedMessage[] = "File delete failed!";

char Native(char character) {
    return character == '/' ? '\\' : character;
}

/// Stores `text` with its terminator, or nothing for the empty text.
void SetText(EKivBlob& blob, const char* text) {
    const auto length = static_cast<int32_t>(std::strlen(text));
    blob.createBlob(text, length > 0 ? length + 1 : 0);
}

/// The blob's text up to its terminator, which bytes from a damaged file may lack.
std::string_view TextOf(const EKivBlob& blob) {
    const char* bytes = blob.getBlob();
    if (bytes == nullptr) return {};
    return {bytes, strnlen(bytes, static_cast<size_t>(blob.getLength()))};
}

/// A blob that belongs to no object, so that it never takes file space.
class UnownedBlobMember : public CKivBlobMember {
public:
    using CKivBlobMember::CKivBlobMember;

    void construct(const void* /*image*/, CKivPersist* /*owner*/) override {}
};

}  // namespace

void FileStreamFileStaticInit(int startUp, int priority) {
    CKivFileLocation::StaticInit(startUp, priority, "CKivFileLocation", kKivContainerLocationID,
                                 &CKivPersistBase::KeyManager);
}

CKivFileLocation::CKivFileLocation(uint32_t type, signed char closeAction)
    : TKivPersistClass(type, closeAction), fPathname(this) {}

CKivRecordMember* CKivFileLocation::CreateMetadata(CKivRecordMember* record, KivClassID classID) {
    using Self = CKivFileLocation;
    record = CKivRecordMember::Join(
        record,
        // It shares its tag with "Type", which comes first; filters see both under that tag.
        std::make_unique<CKivCharMember>(KivOffsetOf(&Self::fPathType), kKivLocationTypeTag,
                                         "Path Type"),
        std::make_unique<CKivBlobMember>(KivOffsetOf(&Self::fPathname), kKivPathnameTag,
                                         "Pathname"),
        std::make_unique<CKivTransientMember>(std::make_unique<UnownedBlobMember>(
            KivOffsetOf(&Self::fNativePathname), kKivNativePathnameTag, "Native Pathname")),
        std::make_unique<CKivTransientMember>(std::make_unique<CKivNativeStringMember>(
            KivOffsetOf(&Self::fFileSpec), kKivFileSpecTag, "FileSpec", kFileSpecFieldSize)),
        std::make_unique<CKivTransientMember>(std::make_unique<CKivBooleanMember>(
            KivOffsetOf(&Self::fIsConsistent), kKivIsConsistentTag, "Is Consistent")));
    return CKivContainerLocation::CreateMetadata(record, classID);
}

// --- Paths

void CKivFileLocation::convertFromUniversal() const {
    // Charging the native copy recycles, which must not take this location.
    const CKivBlobBusyFocus busy(&fPathname);
    std::string_view path = TextOf(fPathname);
    path.remove_prefix(std::min(path.size(), kUniversalPrefix.size()));
    KivRequire(path.size() <= CKivString::kMaxLength);
    *std::transform(path.begin(), path.end(), fFileSpec.data(), Native) = 0;
    SetText(fNativePathname, fFileSpec);
    fIsConsistent = true;
}

void CKivFileLocation::convertFromFileSpec() {
    const CKivBlobBusyFocus busy(&fPathname);
    fIsConsistent = false;
    SetText(fNativePathname, fFileSpec);
    SetText(fPathname, std::string(kUniversalPrefix).append(fFileSpec.c_str()).c_str());
    fIsConsistent = true;
}

const char* CKivFileLocation::getFileSpec() const {
    if (!fIsConsistent) convertFromUniversal();
    return fFileSpec;
}

// A path that was cut names some other file, so it is refused wherever a file is named.

void CKivFileLocation::setFileSpec(const CKivString* path) {
    KivRequire(path == nullptr || !path->isCut());
    fFileSpec.assign(path != nullptr ? path->c_str() : nullptr);
    convertFromFileSpec();
}

void CKivFileLocation::setPathName(const CKivString& path) {
    setFileSpec(&path);
}

void CKivFileLocation::setPathName(const CKivUnicode& path) {
    setPathName(CKivString(static_cast<const char*>(path)));
}

void CKivFileLocation::getPathName(CKivString& path) const {
    path.assign(getFileSpec());
}

void CKivFileLocation::getPathName(CKivUnicode& path) const {
    path = CKivUnicode(getFileSpec());
}

void CKivFileLocation::getName(CKivString& name) const {
    const std::string_view path = getFileSpec();
    const size_t separator = path.find_last_of("/\\");
    name.assign(path.data() + (separator != std::string_view::npos ? separator + 1 : 0));
}

void CKivFileLocation::getName(CKivUnicode& name) const {
    CKivString narrow;
    getName(narrow);
    name = CKivUnicode(narrow);
}

void CKivFileLocation::getUniversalPath(CKivString& path) const {
    const std::string_view text = TextOf(fPathname);
    path.assign(text.data(), text.size());
}

void CKivFileLocation::getUniversalPath(CKivUnicode& path) const {
    path = CKivUnicode(std::string(TextOf(fPathname)).c_str());
}

void CKivFileLocation::setUniversalPath(const CKivString& path) {
    KivRequire(!path.isCut());
    setUniversalText(path);
}

void CKivFileLocation::setUniversalPath(const CKivUnicode& path) {
    KivRequire(!path.isCut());
    setUniversalText(path);
}

void CKivFileLocation::setUniversalText(const char* path) {
    fIsConsistent = false;
    SetText(fPathname, path);
    convertFromUniversal();
}

bool CKivFileLocation::IsSamePath(const char* first, const char* second) {
    const std::string_view firstPath = first != nullptr ? first : "";
    const std::string_view secondPath = second != nullptr ? second : "";
    return std::equal(firstPath.begin(), firstPath.end(), secondPath.begin(), secondPath.end(),
                      [](char one, char other) { return Native(one) == Native(other); });
}

bool CKivFileLocation::IsSameFile(const char* first, const char* second) {
    KivPosix::FileID firstID;
    KivPosix::FileID secondID;
    return KivPosix::Identify(first, firstID) && KivPosix::Identify(second, secondID) &&
           firstID == secondID;
}

bool CKivFileLocation::operator==(const CKivLocation& other) const {
    if (other.getClassID() != getClassID()) return false;
    const auto& file = static_cast<const CKivFileLocation&>(other);
    if (matchesDatabaseID() && getTargetDatabaseID() != 0 &&
        file.getTargetDatabaseID() != getTargetDatabaseID()) {
        return false;
    }
    // Deriving one path may recycle the other location.
    const CKivHold hold(this);
    const CKivHold holdOther(&other);
    return IsSamePath(getFileSpec(), file.getFileSpec());
}

// --- The file

// A file that a stream has open must stay where it is: its stream would go on with a file that
// nothing can find any more.

void CKivFileLocation::create(uint32_t /*creator*/) const {
    if (CKivFileStream::IsOpenAnywhere(getFileSpec())) KivFail(kCreateFailedMessage);
    KivPosix::Create(getFileSpec());
}

bool CKivFileLocation::exists() const {
    return KivPosix::Exists(getFileSpec());
}

void CKivFileLocation::removeContainer() const {
    if (CKivFileStream::IsOpenAnywhere(getFileSpec())) KivFail(kDeleteFailedMessage);
    KivPosix::Remove(getFileSpec());
}

CKivContainerStream* CKivFileLocation::getStream(CKivDatabase* database) const {
    return new CKivFileStream(database);
}

// --- The record. The member "Pathname" takes the path through add, commit and remove.

void CKivFileLocation::readObject(CKivStream* stream, KivTag tag) {
    fIsConsistent = false;
    CKivContainerLocation::readObject(stream, tag);
}

bool CKivFileLocation::revert(CKivDatabase* database) {
    const bool wasRead = CKivContainerLocation::revert(database);
    // A location whose add is undone has no record from which to get its path back.
    if (!isPermanent() && fIsConsistent) convertFromFileSpec();
    return wasRead;
}

void CKivFileLocation::update(const CKivPersist* source) {
    const auto& other = RequireSource<CKivFileLocation>(source);
    const CKivHold hold(this);
    const CKivHold holdOther(&other);
    CKivContainerLocation::update(source);
    fPathType = other.fPathType;
    fPathname.update(&other.fPathname);
    fNativePathname.update(&other.fNativePathname);
    fFileSpec = other.fFileSpec;
    fIsConsistent = other.fIsConsistent;
}

bool CKivFileLocation::purge(CKivSwizzler& holder, int32_t* budget) const {
    // The native copy has no extent, and would keep the location in memory for good.
    if (getRefCnt() == 1 && !isBusy() && !isDirty()) {
        fIsConsistent = false;
        fNativePathname.setBlob(nullptr, 0);
    }
    return CKivContainerLocation::purge(holder, budget);
}
