/*
 * Maintains the current environment, FEnvironment, and the chain of those it replaced. A new
 * environment installs itself, takes over the state of the former one and then keeps or deletes it
 * by priority. Destroying the current one shuts the engine down, while destroying another just
 * takes it out of the chain.
 */
#include "kiv/objectmodel/Environment.h"

#include <algorithm>

#include "kiv/metadata/Member.h"
#include "kiv/objectmodel/DatabaseServices.h"
#include "kiv/objectmodel/MetaClass.h"
#include "kiv/storage/IOBlock.h"
#include "module/StaticInit.h"

constinit const char* const CKivEnvironment::FRevision = KIV_REVISION;

CKivEnvironment::CKivEnvironment(uint32_t creator, int32_t level, bool /*useThreads*/,
                                 KivThreadFactory /*threadFactory*/)
    : fLevel(level), fCreator(creator), fApplicationName("KivApp") {
    // The exchange comes first, so that deleting the former below finds it no longer current and
    // does not shut down the engine.
    CKivEnvironment* const former = std::exchange(FEnvironment, this);
    if (former == nullptr) return;

    takeOverFrom(*former);
    // The parameter is compared because fLevel now holds the former's value. At level 5, a former
    // of priority 5 is kept and one of 3 is deleted.
    if (former->getPriority() >= level) {
        fPreviousEnvironment = former;
    } else {
        delete former;
    }
}

void CKivEnvironment::takeOverFrom(CKivEnvironment& current) {
    // Otherwise FFormatMgr would dangle once the former is deleted.
    if (FFormatMgr == &current) FFormatMgr = this;
    takeStateFrom(current);
    takeChoresFrom(current);
    fLevel = current.fLevel;
    fPreviousEnvironment = current.fPreviousEnvironment;
    fCreator = current.fCreator;
    fApplicationName = current.fApplicationName;
    fIOBlockCount = current.fIOBlockCount;
    fNotifyFunc = current.fNotifyFunc;
    fNotifyCookie = current.fNotifyCookie;
    fDefaultCaseSensitivity = current.fDefaultCaseSensitivity;
    fMaxFileLength = current.fMaxFileLength;
}

CKivEnvironment::~CKivEnvironment() noexcept(false) {
    if (FEnvironment == this) {
        // FEnvironment stays set during the shutdown, so GetCurrent() does not make a new
        // environment, and is cleared even if the shutdown throws.
        const TKivScopeExit resign([] { FEnvironment = nullptr; });
        KivCleanUp([this] { shutDownEngine(); });
        return;
    }
    // In a chain C, B, A, destroying B links C to A.
    for (CKivEnvironment* later = FEnvironment; later != nullptr;
         later = later->fPreviousEnvironment) {
        if (later->fPreviousEnvironment == this) later->fPreviousEnvironment = fPreviousEnvironment;
    }
}

void CKivEnvironment::shutDownEngine() {
    CKivDatabaseServices::CleanupDatabases();
    // Objects whose destruction is still waiting may need their class records for it.
    removeAllChores();
    // Discard() spares an environment, so this one is not deleted twice when it is its own format
    // manager.
    Discard(FFormatMgr);
    if (FCompleteCleanup) {
        CKivMetaClassBase::UnregisterAll();
        CKivMember::Cleanup();
        delete std::exchange(gKivIOBlockQueue, nullptr);
    }
}

CKivEnvironment& CKivEnvironment::GetCurrent() {
    // The new object is not lost: its constructor stores it in FEnvironment.
    return FEnvironment != nullptr ? *FEnvironment : *new CKivEnvironment;
}

int32_t CKivEnvironment::notify(uint32_t event, const CKivDatabase* database, void* parameter) {
    return fNotifyFunc != nullptr ? fNotifyFunc(event, database, parameter, fNotifyCookie) : 0;
}

// The count moves by what the queue reports. From 10 to 16 asks for 6 blocks; if 4 come, it
// becomes 14. A negative count is treated as 0.
void CKivEnvironment::setIOBlockCount(int32_t count) {
    if (gKivIOBlockQueue == nullptr) return;
    if (count > fIOBlockCount) {
        fIOBlockCount += gKivIOBlockQueue->allocateBlocks(count - fIOBlockCount);
    } else if (count < fIOBlockCount) {
        fIOBlockCount -= gKivIOBlockQueue->deallocateBlocks(fIOBlockCount - std::max(count, 0));
    }
}

void SwizzlerFileStaticInit(int startUp, int priority) {
    if (KivIsStartUp(startUp, priority)) CKivEnvironment::GetCurrent();
}
