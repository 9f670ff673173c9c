// The file of a database, its formats, and the values of its header.

#include "kiv/database/DatabaseFile.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "kiv/database/Class.h"
#include "kiv/storage/FileStream.h"
#include "kiv/storage/FreeList.h"
#include "kiv/storage/IOBlock.h"
#include "kiv/storage/IOState.h"

namespace {

constexpr uint32_t kKnownVersions[] = {kKivFormat200, kKivFormat300, kKivFormat301, kKivFormat400,
                                       kKivFormat500, kKivFormat501, kKivFormat600};

constexpr int32_t kNarrowMarkSize = 4;
constexpr int32_t kWideMarkSize = 8;

/// The words that a header with wide marks keeps spare after the mark size.
constexpr int kSpareWords = 2;

constexpr uint32_t kSpaceGranule = 8;

/// Some files of version 0x301 have it in the upper half of the word.
uint32_t VersionOf(uint32_t word) {
    return word >> 16 == kKivFormat301 ? kKivFormat301 : word;
}

void CopyContents(CKivContainerStream& from, CKivContainerStream& to) {
    constexpr uint32_t kChunkSize = 64 * 1024;
    from.flush(false);
    const uint32_t length = from.getCurrentLength();
    to.setLength(length, true);
    std::vector<char> chunk(kChunkSize);
    for (uint32_t done = 0; done < length;) {
        const auto count = static_cast<int32_t>(std::min(kChunkSize, length - done));
        from.reallyReadChunk(chunk.data(), done, count);
        to.reallyWriteChunk(chunk.data(), done, count);
        done += static_cast<uint32_t>(count);
    }
}

}  // namespace

CKivDatabaseFile::~CKivDatabaseFile() noexcept(false) {
    dropSaveAsStream();
    delete std::exchange(fStream, nullptr);
}

// The streams

void CKivDatabaseFile::adoptStream(CKivContainerStream* stream) {
    fStream = stream;
    if (fPendingInputFormat != nullptr) fStream->setInputFormat(std::move(fPendingInputFormat));
    if (fPendingOutputFormat != nullptr) fStream->setOutputFormat(std::move(fPendingOutputFormat));
}

void CKivDatabaseFile::closeStream() {
    if (fStream == nullptr) return;
    fStream->setOpenCount(0);
    fStream->setInputFormat(nullptr);
    fStream->setOutputFormat(nullptr);
    fStream->close();
    fStream->setLength(kKivHeaderMinLength, false);
}

void CKivDatabaseFile::deleteStream() {
    delete std::exchange(fStream, nullptr);
    fLength = 0;
}

void CKivDatabaseFile::setSaveAsStream(CKivContainerStream* stream) {
    dropSaveAsStream();
    fSaveAsStream = stream;
}

CKivContainerStream* CKivDatabaseFile::chooseStream(bool namesOwnFile, CKivDatabase* database) {
    dropSaveAsStream();
    if (namesOwnFile) return nullptr;
    if (!isOpen()) return fStream;
    fSaveAsStream = new CKivFileStream(database);
    return fSaveAsStream;
}

void CKivDatabaseFile::openSaveAsStream(int32_t permission, const CKivDatabase* database) {
    const bool writable =
        permission == kKivWritePermission || permission == kKivReadWritePermission;
    CKivContainerStream& saveAs = *fSaveAsStream;
    std::shared_ptr<CKivFormat> output = saveAs.shareOutputFormat();
    if (output == nullptr) {
        output = makeFormat(&saveAs, true, CKivFormatMgr::FFormatMgr->getUserFormat(database));
    }
    if (writable) RequireCurrentLayout(*output);
    saveAs.setOutputFormat(std::move(output));
    if (!saveAs.isOpen()) {
        // The file is made as the commit that switches to it would make it. What is there stays
        // until that commit, which replaces all of it.
        if (writable && !saveAs.existsOnDisk()) saveAs.create();
        saveAs.open(permission);
    }
    saveAs.setOpenCount(saveAs.getOpenCount() + 1);
}

/// The new file starts as a copy of the old one, and then the commit is like any other.
void CKivDatabaseFile::switchToSaveAsStream(CKivDatabase* database) {
    CKivContainerStream& target = *fSaveAsStream;
    if (target.getOutputFormat() != nullptr) RequireCurrentLayout(*target.getOutputFormat());
    if (!target.isOpen()) {
        target.create();
        target.open(kKivReadWritePermission);
    }
    CKivContainerStream& source = *fStream;
    CopyContents(source, target);
    target.setLength(getLength(), false);
    target.setInputFormat(source.shareInputFormat());
    if (target.getOutputFormat() == nullptr) target.setOutputFormat(source.shareInputFormat());
    // An open of the new file was counted on both, and takes the place of the one of the old file.
    target.setOpenCount(std::max(1, source.getOpenCount() - target.getOpenCount()));
    BindLocation(&target, database);
    delete std::exchange(fStream, std::exchange(fSaveAsStream, nullptr));
    fHeaderDirty = true;
}

void CKivDatabaseFile::BindLocation(const CKivContainerStream* stream, CKivDatabase* database) {
    if (CKivContainerLocation* location = stream->getLocation()) {
        location->setTargetDatabase(database);
    }
}

// Formats

std::shared_ptr<CKivFormat> CKivDatabaseFile::makeFormat(CKivStream* stream, bool forOutput,
                                                         uint32_t userFormat) const {
    std::shared_ptr<CKivFormat> format(
        CKivFormatMgr::FFormatMgr->getFormat(stream, forOutput, fFormatVersion, userFormat));
    KivRequire(format != nullptr);
    return format;
}

CKivFormat* CKivDatabaseFile::getInputFormat() const {
    if (fStream != nullptr && fStream->getInputFormat() != nullptr) {
        return fStream->getInputFormat();
    }
    if (fPendingInputFormat == nullptr) {
        fPendingInputFormat = makeFormat(nullptr, false, fInputUserFormat);
    }
    return fPendingInputFormat.get();
}

const std::shared_ptr<CKivFormat>& CKivDatabaseFile::shareOutputFormat(
    const CKivDatabase* database) const {
    for (const CKivContainerStream* stream : {fSaveAsStream, fStream}) {
        if (stream != nullptr && stream->getOutputFormat() != nullptr) {
            return stream->shareOutputFormat();
        }
    }
    if (fPendingOutputFormat == nullptr) {
        fPendingOutputFormat =
            makeFormat(getOutputStream(), true, CKivFormatMgr::FFormatMgr->getUserFormat(database));
    }
    if (fStream == nullptr) return fPendingOutputFormat;
    fStream->setOutputFormat(std::move(fPendingOutputFormat));
    return fStream->shareOutputFormat();
}

const CKivFormat* CKivDatabaseFile::findOutputFormat() const {
    for (const CKivContainerStream* stream : {fSaveAsStream, fStream}) {
        if (stream != nullptr && stream->getOutputFormat() != nullptr) {
            return stream->getOutputFormat();
        }
    }
    return fPendingOutputFormat.get();
}

void CKivDatabaseFile::passOnInputFormat() {
    if (fPendingInputFormat != nullptr) fStream->setInputFormat(std::move(fPendingInputFormat));
}

bool CKivDatabaseFile::IsKnownVersion(uint32_t version) {
    return std::find(std::begin(kKnownVersions), std::end(kKnownVersions), version) !=
           std::end(kKnownVersions);
}

/// Records are always written in the current layout, whatever version the format names, and a
/// file whose header names an older one could not be opened again. So an older version is only
/// ever read, and refused for writing before anything is written.
void CKivDatabaseFile::RequireCurrentLayout(const CKivFormat& output) {
    KivRequire(output.fKivFormat >= kKivCurrentFormat);
}

// The header

void CKivDatabaseFile::raiseNextIDAbove(KivObjectID largest) {
    // Objects moved in and IDs set by hand may lie beyond the counter, and a damaged header may
    // hold any counter; an ID handed out twice would make two objects one.
    if (fNextID <= largest || fNextID <= 0) fNextID = largest < INT32_MAX ? largest + 1 : largest;
}

void CKivDatabaseFile::setNewHeader(uint32_t userFormat) {
    setUserFormats(userFormat, userFormat);
    fClassCount = 0;
    fNextID = 1;
    fClassRoot.setMark(0);
    fFreeRoot.setMark(0);
    if (fStream->getInputFormat() == nullptr) {
        fStream->setInputFormat(makeFormat(fStream, false, fInputUserFormat));
    }
}

CKivFormat& CKivDatabaseFile::readHeader() {
    fInputUserFormat = fStream->readULong(kKivNullTag);
    fFreeRoot.setMark(fStream->readULong(kKivNullTag));
    fClassRoot.setMark(fStream->readULong(kKivNullTag));
    fClassCount = fStream->readLong(kKivNullTag);
    fNextID = fStream->readID(kKivNullTag);
    fFormatVersion = VersionOf(fStream->readULong(kKivNullTag));
    // Anything below the current version would be upgraded, and so replaced.
    KivRequire(fFormatVersion > kKivCurrentFormat || IsKnownVersion(fFormatVersion));
    KivRequire(fClassCount >= 0);

    if (fStream->getInputFormat() == nullptr) {
        fStream->setInputFormat(makeFormat(fStream, false, fInputUserFormat));
    }
    CKivFormat& format = *fStream->getInputFormat();
    format.fKivFormat = fFormatVersion;
    format.fUserFormat = fInputUserFormat;
    return format;
}

int32_t CKivDatabaseFile::readFormatRecord(CKivFormat& format) {
    const int32_t markSize = fStream->readUShort(kKivNullTag);
    KivRequire(markSize == kNarrowMarkSize || markSize == kWideMarkSize);
    format.fMarkSize = markSize;
    if (markSize == kWideMarkSize) {
        KivRequire(fStream->getLength() != UINT32_MAX);
        for (int word = 0; word < kSpareWords; ++word) fStream->readULong(kKivNullTag);
    }
    const int32_t id = fStream->readID(kKivNullTag);
    format.readObject(fStream);
    KivRequire(fStream->getMark() <= static_cast<uint32_t>(format.fHeaderLength));
    return id;
}

void CKivDatabaseFile::checkStoredLayout(const CKivFormat& format) {
    // Records begin behind the header, so a file is never shorter than its header.
    const auto headerLength = static_cast<uint32_t>(format.fHeaderLength);
    KivRequire(headerLength <= fStream->getLength());
    for (const KivMark root : {fFreeRoot.getMark(), fClassRoot.getMark()}) {
        KivRequire(root == 0 || (root >= headerLength && root < fStream->getLength()));
    }
    // Records start on granules, and the write of one pads its last granule. Bytes behind the last
    // whole granule are no record's, and new space begins after them.
    const auto granules =
        static_cast<uint32_t>((uint64_t{fStream->getLength()} + kKivIOGranule - 1) / kKivIOGranule);
    KivRequire(granules <= UINT32_MAX / kKivIOGranule);
    fStream->setLength(granules * kKivIOGranule, false);
}

void CKivDatabaseFile::writeHeader(CKivContainerStream* stream, KivMark mark, CKivFormat& format,
                                   int32_t databaseID) {
    {
        const CKivIOFocus focus(stream, mark, kKivIOWrite);
        stream->writeULong(format.fUserFormat, kKivNullTag);
        stream->writeULong(fFreeRoot.getMark(), kKivNullTag);
        stream->writeULong(fClassRoot.getMark(), kKivNullTag);
        stream->writeLong(fClassCount, kKivNullTag);
        stream->writeID(fNextID, kKivNullTag);
        stream->writeULong(format.fKivFormat, kKivNullTag);
        if (IsExtended(format.fKivFormat)) {
            stream->writeUShort(static_cast<uint16_t>(format.fMarkSize), kKivNullTag);
            if (format.fMarkSize > kNarrowMarkSize) {
                for (int word = 0; word < kSpareWords; ++word) stream->writeULong(0, kKivNullTag);
            }
            stream->writeID(databaseID, kKivNullTag);
            format.writeObject(stream);
        }
    }
    if (stream == fStream) noteHeaderInFile(true);
}

void CKivDatabaseFile::setClassRoot(CKivCollection* root, bool keepEmpty, CKivParent* owner) {
    if (root != nullptr && root->getCount() == 0 && !keepEmpty) root = nullptr;
    fClassRoot.setRoot(root, kKivClassNodeID, owner, kKivClassRootOffset);
    fHeaderDirty = true;
}

void CKivDatabaseFile::setFreeRoot(CKivCollection* root, CKivParent* owner, bool committing) {
    CKivDatabase* database = owner->getDatabase();
    if (root != nullptr && root->getCount() == 0) {
        const auto length =
            static_cast<uint32_t>(root->getFileLength(shareOutputFormat(database).get()));
        const uint64_t end = uint64_t{root->getMark()} +
                             (length + kSpaceGranule - 1) / kSpaceGranule * kSpaceGranule;
        if (root->isPermanent() && end >= getLength()) {
            setLength(root->getMark(), committing);
            // Its space is gone, so it must be neither written nor freed.
            root->setDirty(kKivRemoved, database);
            root->setMark(0);
        }
        root = nullptr;
    }
    fFreeRoot.setRoot(root, kKivFreeListID, owner, kKivFreeListChildOffset);
    fHeaderDirty = true;
}

void CKivDatabaseFile::forgetHeader() {
    for (EKivHead* head : {&fClassRoot, &fFreeRoot}) {
        head->forgetRoot();
        head->setMark(0);
    }
    fLength = kKivHeaderMinLength;
    fFormatVersion = kKivCurrentFormat;
    fClassCount = 0;
    fNextID = 1;
    fCommittedNextID = 1;
    fHeaderDirty = false;
}
