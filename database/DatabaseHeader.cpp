// The header at the start of the file, the formats, and file space.

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "kiv/database/Class.h"
#include "kiv/database/Database.h"
#include "kiv/storage/FreeList.h"
#include "kiv/storage/IOBlock.h"

namespace {

constexpr uint32_t kKnownVersions[] = {kKivFormat200, kKivFormat300, kKivFormat301, kKivFormat400,
                                       kKivFormat500, kKivFormat501, kKivFormat600};

constexpr int32_t kNarrowMarkSize = 4;
constexpr int32_t kWideMarkSize = 8;

/// The words that a header with wide marks keeps spare after the mark size.
constexpr int kSpareWords = 2;

constexpr uint32_t kSpaceGranule = 8;

bool IsKnownVersion(uint32_t version) {
    return std::find(std::begin(kKnownVersions), std::end(kKnownVersions), version) !=
           std::end(kKnownVersions);
}

/// Some files of version 0x301 have it in the upper half of the word.
uint32_t VersionOf(uint32_t word) {
    return word >> 16 == kKivFormat301 ? kKivFormat301 : word;
}

/// Whether the header goes on to the mark size, the database ID and the format record.
bool IsExtended(uint32_t version) {
    return version >= kKivFormat500;
}

}  // namespace

void CKivDatabaseBase::readHeader(bool create) {
    KivRequire(fStream != nullptr);
    const bool isStored = isOpen() && fStream->getLength() >= kKivHeaderMinLength;
    // A file shorter than a header but not empty holds something else, which a new header
    // written over it would destroy.
    const bool isForeign = isOpen() && !isStored && fStream->getLength() > 0;
    KivRequire((isStored || create) && !isForeign);
    fClassRoot.forgetRoot();
    fFreeRoot.forgetRoot();
    fFreeSpace.setIndex(nullptr);
    if (isStored) {
        readStoredHeader();
        // Only a writer hands out IDs, and a class of hashed objects is read whole for it.
        if (fFormatVersion >= kKivCurrentFormat && !isReadOnly()) raiseNextIDAboveStoredOnes();
    } else {
        setNewHeader();
    }
    fCommittedNextID = fNextID;
    fHeaderDirty = !isStored;
}

void CKivDatabaseBase::raiseNextIDAboveStoredOnes() {
    // Objects moved in and IDs set by hand may lie beyond the counter, and a damaged header may
    // hold any counter; an ID handed out twice would make two objects one.
    const KivObjectID largest = CKivClass::GetLargestID(self());
    if (fNextID <= largest || fNextID <= 0) fNextID = largest < INT32_MAX ? largest + 1 : largest;
}

void CKivDatabaseBase::setNewHeader() {
    fOutputUserFormat = CKivFormatMgr::FFormatMgr->getUserFormat(self());
    fInputUserFormat = fOutputUserFormat;
    fClassCount = 0;
    fNextID = 1;
    fClassRoot.setMark(0);
    fFreeRoot.setMark(0);
    if (fStream->getInputFormat() == nullptr) {
        fStream->setInputFormat(makeFormat(fStream, false, fInputUserFormat));
    }
    setLength(static_cast<uint32_t>(
        std::max(fStream->getInputFormat()->fHeaderLength, getOutputFormat()->fHeaderLength)));
}

void CKivDatabaseBase::readStoredHeader() {
    const CKivIOFocus focus(fStream, 0, kKivIORead);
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
    if (IsExtended(fFormatVersion)) readFormatRecord(format);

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

void CKivDatabaseBase::readFormatRecord(CKivFormat& format) {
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
    setID(id);
    bindLocation(fStream);  // The location expects the database's ID.
}

void CKivDatabaseBase::updateHeader(CKivContainerStream* stream, KivMark mark) {
    CKivFormat* format = stream->getOutputFormat();
    if (format == nullptr) format = getOutputFormat();
    {
        const CKivIOFocus focus(stream, mark, kKivIOWrite);
        stream->writeULong(format->fUserFormat, kKivNullTag);
        stream->writeULong(fFreeRoot.getMark(), kKivNullTag);
        stream->writeULong(fClassRoot.getMark(), kKivNullTag);
        stream->writeLong(fClassCount, kKivNullTag);
        stream->writeID(fNextID, kKivNullTag);
        stream->writeULong(format->fKivFormat, kKivNullTag);
        if (IsExtended(format->fKivFormat)) {
            stream->writeUShort(static_cast<uint16_t>(format->fMarkSize), kKivNullTag);
            if (format->fMarkSize > kNarrowMarkSize) {
                for (int word = 0; word < kSpareWords; ++word) stream->writeULong(0, kKivNullTag);
            }
            stream->writeID(getID(), kKivNullTag);
            format->writeObject(stream);
        }
    }
    if (stream == fStream) {
        fCommittedNextID = fNextID;
        fHeaderDirty = false;
    }
}

bool CKivDatabaseBase::isKivDB(uint32_t userFormat, uint32_t version) {
    const bool wasOpen = isOpen();
    const TKivFocus<bool> keepTemps(fRemoveTemps, false);
    const TKivScopeExit closeAgain([&] {
        if (!wasOpen && isOpen()) closeFile();
    });
    try {
        if (!wasOpen && open(kKivReadPermission, false) != 0 &&
            open(kKivReadPermission, false) != 0) {
            std::printf("%s\n", kKivOSErrorMessage);
            return false;
        }
    } catch (long) {
        return false;
    }
    if (userFormat != 0 && userFormat != fInputUserFormat) return false;
    return version != 0 ? version == fFormatVersion : IsKnownVersion(fFormatVersion);
}

KivObjectID CKivDatabaseBase::getUniqueID(int32_t count) {
    // IDs are positive: a counter that has run out hands out no more.
    KivRequire(count >= 0 && fNextID > 0 && fNextID <= INT32_MAX - count);
    fHeaderDirty = true;
    const auto next = static_cast<uint32_t>(fNextID) + static_cast<uint32_t>(count);
    return std::exchange(fNextID, static_cast<KivObjectID>(next));
}

// Formats

std::shared_ptr<CKivFormat> CKivDatabaseBase::makeFormat(CKivStream* stream, bool forOutput,
                                                         uint32_t userFormat) const {
    std::shared_ptr<CKivFormat> format(
        CKivFormatMgr::FFormatMgr->getFormat(stream, forOutput, fFormatVersion, userFormat));
    KivRequire(format != nullptr);
    return format;
}

/// Records are always written in the current layout, whatever version the format names, and a
/// file whose header names an older one could not be opened again. So an older version is only
/// ever read, and refused for writing before anything is written.
void CKivDatabaseBase::RequireCurrentLayout(const CKivFormat& output) {
    KivRequire(output.fKivFormat >= kKivCurrentFormat);
}

CKivFormat* CKivDatabaseBase::getInputFormat() const {
    if (fStream != nullptr && fStream->getInputFormat() != nullptr) {
        return fStream->getInputFormat();
    }
    if (fPendingInputFormat == nullptr) {
        fPendingInputFormat = makeFormat(nullptr, false, fInputUserFormat);
    }
    return fPendingInputFormat.get();
}

const std::shared_ptr<CKivFormat>& CKivDatabaseBase::shareOutputFormat() const {
    for (const CKivContainerStream* stream : {fSaveAsStream, fStream}) {
        if (stream != nullptr && stream->getOutputFormat() != nullptr) {
            return stream->shareOutputFormat();
        }
    }
    if (fPendingOutputFormat == nullptr) {
        fPendingOutputFormat =
            makeFormat(getOutputStream(), true, CKivFormatMgr::FFormatMgr->getUserFormat(self()));
    }
    if (fStream == nullptr) return fPendingOutputFormat;
    fStream->setOutputFormat(std::move(fPendingOutputFormat));
    return fStream->shareOutputFormat();
}

const CKivFormat* CKivDatabaseBase::findOutputFormat() const {
    for (const CKivContainerStream* stream : {fSaveAsStream, fStream}) {
        if (stream != nullptr && stream->getOutputFormat() != nullptr) {
            return stream->getOutputFormat();
        }
    }
    return fPendingOutputFormat.get();
}

int16_t CKivDatabaseBase::getIndicesPerClass() const {
    return static_cast<int16_t>(
        std::min<uint32_t>(getOutputFormat()->fIndicesPerClass, kKivMaxIndices));
}

void CKivDatabaseBase::setUserFormat(uint32_t userFormat) {
    fOutputUserFormat = userFormat;
    fHeaderDirty = true;
}

// File space

uint32_t CKivDatabaseBase::getCurrentLength() const {
    return fStream != nullptr ? fStream->getCurrentLength() : kKivHeaderMinLength;
}

void CKivDatabaseBase::setLength(uint32_t length) {
    if (fStream != nullptr) {
        fStream->setLength(length, fCommit.isCommitting());
    } else {
        fLength = length;
    }
    fHeaderDirty = true;
}

KivMark CKivDatabaseBase::getMark() const {
    KivRequire(fStream != nullptr);
    return fStream->getMark();
}

KivMark CKivDatabaseBase::getSpace(int32_t length) {
    return CKivFreeList::GetSpace(self(), length);
}

KivMark CKivDatabaseBase::getSpaceBefore(int32_t length, KivMark limit, bool exactFit) {
    return CKivFreeList::GetSpaceBefore(self(), length, limit, exactFit);
}

void CKivDatabaseBase::freeSpace(KivMark mark, int32_t length) {
    CKivFreeList::FreeSpace(self(), mark, length);
}

void CKivDatabaseBase::setFreeRoot(CKivCollection* root) {
    if (root != nullptr && root->getCount() == 0) {
        const auto length = static_cast<uint32_t>(root->getFileLength(getOutputFormat()));
        const uint64_t end = uint64_t{root->getMark()} +
                             (length + kSpaceGranule - 1) / kSpaceGranule * kSpaceGranule;
        if (root->isPermanent() && end >= getLength()) {
            setLength(root->getMark());
            // Its space is gone, so it must be neither written nor freed.
            root->setDirty(kKivRemoved, self());
            root->setMark(0);
        }
        root = nullptr;
    }
    fFreeRoot.setRoot(root, kKivFreeListID, this, kKivFreeListChildOffset);
    fHeaderDirty = true;
}
