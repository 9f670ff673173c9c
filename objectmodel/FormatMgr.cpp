/*
 * Selects the format manager in force, FFormatMgr, by priority and lists all managers from
 * FManagers. A newcomer must outrank the current one to replace it; on a tie it just remembers it
 * as successor.
 */
#include <utility>

#include "kiv/objectmodel/Environment.h"
#include "kiv/objectmodel/Format.h"

CKivFormatMgr::CKivFormatMgr(int32_t priority, uint32_t userFormat)
    : fPriority(priority), fUserFormat(userFormat) {
    if (FFormatMgr != nullptr && FFormatMgr->fPriority >= priority) {
        fSuccessor = FFormatMgr;
    } else {
        Discard(FFormatMgr);
        FFormatMgr = this;
    }
    fNextManager = std::exchange(FManagers, this);
}

CKivFormatMgr::~CKivFormatMgr() noexcept(false) {
    // The walk goes on past this manager, since any other on the list may name it as successor.
    for (CKivFormatMgr** link = &FManagers; *link != nullptr;) {
        CKivFormatMgr* manager = *link;
        if (manager->fSuccessor == this) manager->fSuccessor = nullptr;
        if (manager == this) {
            *link = fNextManager;
        } else {
            link = &manager->fNextManager;
        }
    }
    if (FFormatMgr == this) FFormatMgr = CKivEnvironment::FEnvironment;
    // A successor that is in force must survive.
    if (fSuccessor != FFormatMgr) KivCleanUp([this] { Discard(fSuccessor); });
}

void CKivFormatMgr::Discard(CKivFormatMgr* manager) {
    if (manager != nullptr && !manager->isEnvironment()) delete manager;
}

void CKivFormatMgr::takeStateFrom(CKivFormatMgr& other) {
    fPriority = other.fPriority;
    fUserFormat = other.fUserFormat;
    // Moved rather than copied, so that destroying the other does not discard the successor now
    // held here.
    fSuccessor = std::exchange(other.fSuccessor, nullptr);
}

CKivFormat* CKivFormatMgr::getFormat(CKivStream* /*stream*/, bool /*forOutput*/, uint32_t kivFormat,
                                     uint32_t userFormat) {
    return new CKivFormat(userFormat, kivFormat);
}

uint32_t CKivFormatMgr::getUserFormat(const CKivDatabase* /*database*/) {
    return fUserFormat;
}
