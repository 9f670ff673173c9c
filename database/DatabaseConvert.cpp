// Bringing a file to the output format: in place from the current version, by a copy from an older.

#include "database/DatabaseParts.h"
#include "kiv/database/Class.h"
#include "kiv/database/Database.h"
#include "kiv/metadata/LegacyMap.h"
#include "kiv/navigation/Iterator.h"
#include "kiv/objectmodel/MetaClassTable.h"
#include "kiv/storage/FreeList.h"
#include "storage/PosixFile.h"

namespace {

constexpr char kRenameFailedMessage[] = "File rename failed!";

bool NodesDiffer(const CKivFormat& from, const CKivFormat& to) {
    return from.fHasVersion != to.fHasVersion || from.fIDSize != to.fIDSize ||
           from.fTagSize != to.fTagSize || from.fMarkSize != to.fMarkSize ||
           from.fEntriesPerNode != to.fEntriesPerNode;
}

/// Whether the class catalogue, or any object below it, is laid out differently.
bool ClassesDiffer(CKivFormat& from, CKivFormat& to) {
    return NodesDiffer(from, to) || from.compareClasses(&to) != kKivFormatSame ||
           from.fClassesPerNode != to.fClassesPerNode ||
           from.fIndicesPerClass != to.fIndicesPerClass || from.fSetLeafClass != to.fSetLeafClass ||
           from.fSetOrder != to.fSetOrder || from.fSetObjClass != to.fSetObjClass;
}

/// Stops at a class that has more indices than the output format has room for.
uint32_t FindCrowdedClass(CKivClass* node, int32_t position, KivClassID /*parentID*/,
                          void* /*data*/) {
    const int16_t indices = node->getRecord(position).getIndexCount();
    return indices > node->getDatabase()->getIndicesPerClass() ? 1 : 0;
}

/// Stops at a class whose objects a copy would leave behind, because they cannot be loaded.
uint32_t FindUnknownObjects(CKivClass* node, int32_t position, KivClassID /*parentID*/,
                            void* /*data*/) {
    const EKivClassEntry& record = node->getRecord(position);
    return record.getObjectCount() != 0 && !node->getDatabase()->isValidID(record.getID()) ? 1 : 0;
}

CKivString WithSuffix(CKivString path, const char* suffix) {
    path.append(suffix);
    return path;
}

/// Puts `replacement` at `path`, and keeps the file that is there as `backup`.
void ReplaceFile(const char* path, const char* replacement, const char* backup) {
    if (!KivPosix::Rename(path, backup)) KivFail(kRenameFailedMessage);
    if (!KivPosix::Rename(replacement, path)) {
        KivPosix::Rename(backup, path);
        KivFail(kRenameFailedMessage);
    }
}

}  // namespace

void CKivDatabaseBase::convert() {
    if (!isOpen() || isReadOnly()) return;
    const std::shared_ptr<CKivFormat> to = fFile.shareOutputFormat(self());
    CKivDatabaseFile::RequireCurrentLayout(*to);
    // A class keeps its indices, so a format without room for them is refused before anything
    // changes.
    if (to->fIndicesPerClass < kKivMaxIndices) {
        KivRequire(doUntilClass(0, false, FindCrowdedClass, nullptr) == 0);
    }
    const std::shared_ptr<CKivFormat> from = fFile.getStream()->shareInputFormat();
    to->fHeaderLength = from->fHeaderLength;  // Records follow right behind the header.
    const bool treesChange = ClassesDiffer(*from, *to);
    const bool indicesChange = from->compareIndices(to.get()) != kKivFormatSame;

    if (treesChange) notify(kKivNotifyConvertBegin);
    const TKivScopeExit announceEnd([&] {
        if (treesChange) notify(kKivNotifyConvertEnd);
    });
    const CKivBulkFocus bulk(this, kKivBulkConvert);
    if (treesChange) {
        if (fFile.getSaveAsStream() != nullptr) fFile.switchToSaveAsStream(self());
        fFile.convertTrees(from.get(), to.get(), NodesDiffer(*from, *to), this,
                           CKivCommitState::TargetOf(*this), fCommit);
        CKivClass::FitToCapacity(self());
    }
    // From here on whatever is read has been written in the new format.
    fFile.getStream()->setInputFormat(to);
    fFile.setFormatVersion(to->fKivFormat);
    fFile.setInputUserFormat(to->fUserFormat);
    if (indicesChange) updateIndices(kKivPersistID, true);
    if (treesChange || indicesChange) {
        fFile.setHeaderDirty(true);
        commit();
    }
}

void CKivDatabaseFile::convertTrees(CKivFormat* from, CKivFormat* to, bool freeTreeToo,
                                    CKivParent* owner, const EKivCommitTarget& target,
                                    const CKivCommitState& commit) {
    if (freeTreeToo) {
        // The tree must keep its shape while it is walked, so it gives and takes no space.
        const TKivFocus<bool> busy(target.freeSpace.getBusyFlag(), true);
        fFreeRoot.convert(from, to, kKivFreeListID, owner, kKivFreeListChildOffset);
    }
    commit.runFreeSpaceChores(target);
    fClassRoot.convert(from, to, kKivClassNodeID, owner, kKivClassRootOffset);
}

long CKivDatabaseLife::Upgrade(CKivDatabase& database, int32_t permission) {
    CKivString path;
    database.getPathName(path);
    const CKivString newPath = WithSuffix(path, kKivTempFileSuffix);
    // A name that is cut short could be that of the old file, or of some other one.
    const bool isCopied = !newPath.isCut() && CopyForUpgrade(database, newPath);
    const bool isClosedByCallback = !database.isOpen();
    CloseFile(database);
    if (!isCopied) return isClosedByCallback ? kKivClosedWhileOpening : kKivOldFormatError;

    ReplaceFile(path, newPath, WithSuffix(path, kKivOldFileSuffix));
    const TKivFocus<bool> noConversion(CKivDatabaseParts::FileOf(database).getConvertOnOpenFlag(),
                                       false);
    return OpenFile(database, permission, true);
}

bool CKivDatabaseLife::CopyForUpgrade(CKivDatabase& database, const CKivString& newPath) {
    TKivSwizzler<CKivMetaClassTable>& ownTable = CKivDatabaseParts::MetaClassTableOf(database);
    const TKivSwizzler<CKivDatabase> copy = new CKivDatabase();
    TakeCopyOf(*copy, ownTable);
    copy->setFileSpec(newPath);
    const TKivScopeExit unbind([&] { copy->setStream(nullptr); });
    copy->create();

    const TKivFocus<TKivSwizzler<CKivMetaClassTable>> table(ownTable);
    try {
        const TKivScopeFailure deleteCopy([&] {
            CloseFile(*copy);
            copy->remove();
        });
        if (const long code = copy->open(kKivReadWritePermission); code != 0) KivThrowCode(code);
        TakeCopyOf(database, ownTable);
        RegisterLegacyClasses(database);

        database.notify(kKivNotifyUpgradeBegin);
        const TKivScopeExit announceEnd([&database] { database.notify(kKivNotifyUpgradeEnd); });
        if (database.doUntilClass(0, false, FindUnknownObjects, nullptr) != 0) {
            KivThrowCode(kKivOldFormatError);
        }
        TKivSwizzler<CKivIterator> cursor;
        database.clone(copy, cursor);
        copy->close();
    } catch (long) {
        return false;
    }
    // What was copied from a database that was closed meanwhile may be only part of it.
    if (database.isOpen()) return true;
    copy->remove();
    return false;
}

void CKivDatabaseLife::RegisterLegacyClasses(CKivDatabase& database) {
    KivClassID oldID = 0;
    KivClassID newID = 0;
    for (int16_t pair = 0; CKivClassIDMetaMap::OldAndNew(pair, oldID, newID); ++pair) {
        const CKivMetaClass* meta = database.getMetaClass(newID);
        if (meta == nullptr) continue;
        const TKivSwizzler<CKivMetaClass> legacy = meta->clone();
        legacy->setID(oldID);
        database.registerMeta(legacy);
    }
    database.sortMetaClasses();
}
