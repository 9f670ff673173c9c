// The header at the start of the file, the formats, and file space.

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "kiv/database/Class.h"
#include "kiv/database/Database.h"
#include "kiv/storage/FreeList.h"
#include "kiv/storage/IOBlock.h"

void CKivDatabaseBase::readHeader(bool create) {
    CKivContainerStream* stream = fFile.getStream();
    KivRequire(stream != nullptr);
    const bool isStored = isOpen() && stream->getLength() >= kKivHeaderMinLength;
    // A file shorter than a header but not empty holds something else, which a new header
    // written over it would destroy.
    const bool isForeign = isOpen() && !isStored && stream->getLength() > 0;
    KivRequire((isStored || create) && !isForeign);
    fFile.getClassRoot().forgetRoot();
    fFile.getFreeRoot().forgetRoot();
    fFreeSpace.setIndex(nullptr);
    if (isStored) {
        fFile.readStoredHeader(self());
        // Only a writer hands out IDs, and a class of hashed objects is read whole for it.
        if (fFile.getFormatVersion() >= kKivCurrentFormat && !isReadOnly()) {
            fFile.raiseNextIDAbove(CKivClass::GetLargestID(self()));
        }
    } else {
        fFile.setNewHeader(self(), fCommit.isCommitting());
    }
    fFile.noteHeaderInFile(isStored);
}

void CKivDatabaseFile::setNewHeader(CKivDatabase* database, bool committing) {
    setNewHeader(CKivFormatMgr::FFormatMgr->getUserFormat(database));
    const CKivFormat& input = *fStream->getInputFormat();
    const CKivFormat& output = *shareOutputFormat(database);
    setLength(static_cast<uint32_t>(std::max(input.fHeaderLength, output.fHeaderLength)),
              committing);
}

void CKivDatabaseFile::readStoredHeader(CKivDatabase* database) {
    const CKivIOFocus focus(fStream, 0, kKivIORead);
    CKivFormat& format = readHeader();
    if (IsExtended(fFormatVersion)) {
        database->setID(readFormatRecord(format));
        // The location expects the database's ID.
        BindLocation(fStream, database);
    }
    checkStoredLayout(format);
}

void CKivDatabaseBase::updateHeader(CKivContainerStream* stream, KivMark mark) {
    CKivFormat* format = stream->getOutputFormat();
    if (format == nullptr) format = getOutputFormat();
    fFile.writeHeader(stream, mark, *format, getID());
}

bool CKivDatabaseBase::isKivDB(uint32_t userFormat, uint32_t version) {
    const bool wasOpen = isOpen();
    const TKivFocus<bool> keepTemps(fFile.getRemoveTempsFlag(), false);
    const TKivScopeExit closeAgain([&] {
        if (!wasOpen && isOpen()) CKivDatabaseLife::CloseFile(*self());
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
    if (userFormat != 0 && userFormat != fFile.getInputUserFormat()) return false;
    const uint32_t stored = fFile.getFormatVersion();
    return version != 0 ? version == stored : CKivDatabaseFile::IsKnownVersion(stored);
}

KivObjectID CKivDatabaseBase::getUniqueID(int32_t count) {
    return fFile.drawIDs(count);
}

// Formats

int16_t CKivDatabaseBase::getIndicesPerClass() const {
    return static_cast<int16_t>(
        std::min<uint32_t>(getOutputFormat()->fIndicesPerClass, kKivMaxIndices));
}

void CKivDatabaseBase::setUserFormat(uint32_t userFormat) {
    fFile.setUserFormats(fFile.getInputUserFormat(), userFormat);
    fFile.setHeaderDirty(true);
}

// File space

void CKivDatabaseBase::setLength(uint32_t length) {
    fFile.setLength(length, fCommit.isCommitting());
}

KivMark CKivDatabaseBase::getMark() const {
    KivRequire(fFile.getStream() != nullptr);
    return fFile.getStream()->getMark();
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
