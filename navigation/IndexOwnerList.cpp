#include "kiv/navigation/IndexOwnerList.h"

#include <algorithm>

bool CKivIndexOwnerList::isOnTheList(KivClassID owner) const {
    return std::any_of(fEntries.begin(), fEntries.end(),
                       [owner](const Entry& entry) { return entry.fOwner == owner; });
}

bool CKivIndexOwnerList::updateTheList(KivClassID owner, bool add) {
    const auto listed = std::find_if(fEntries.begin(), fEntries.end(),
                                     [owner](const Entry& entry) { return entry.fOwner == owner; });
    if (listed == fEntries.end()) return true;
    listed->fUseCount += add ? 1 : -1;
    if (listed->fUseCount > 0) return false;
    fEntries.erase(listed);
    return true;
}
