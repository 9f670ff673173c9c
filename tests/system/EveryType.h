#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "kiv/Database.h"
#include "kiv/Storage.h"
#include "kiv/metadata/Guid.h"
#include "kiv/metadata/LongLong.h"
#include "kiv/objectmodel/IDSwizzler.h"
#include "kiv/objectmodel/PersistClass.h"

/// A class with a field of every value type, and indices on the types whose byte order is their
/// own: the file must be the same whichever host writes it.
class EveryType : public TKivPersistClass<EveryType, CKivPersist, 930> {
public:
    static constexpr int16_t kTextSize = 40;

    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID);

    /// Fills every field from `seed`, through the members, so that the indices follow.
    void fill(int32_t seed, KivObjectID partner);

    /// Whether every field holds what `fill` put there.
    bool holds(int32_t seed, KivObjectID partner, std::string& difference) const;

    bool fFlag = false;
    int16_t fShort = 0;
    uint32_t fULong = 0;
    int32_t fLong = 0;
    EKivLongLong fWide;
    float fFloat = 0;
    double fDouble = 0;
    long double fLongDouble = 0;
    EKivGuid fGuid;
    char fText[kTextSize] = {};
    CKivString fNative;
    char16_t fUnits[kTextSize] = {};
    EKivBlob fBytes{this};
    EKivString fNote{this};
    EKivUnicode fWideNote{this};
    CKivIDSwizzler fPartner{this};
};

/// What the workload leaves: each object's seed and partner, by ID.
using EverySeeds = std::map<KivObjectID, std::pair<int32_t, KivObjectID>>;

/// Registers the class and its indices, once.
void RegisterEveryType();

/// Adds, changes, removes and commits in a fixed order, in a new file at `path`, and answers what
/// the file then holds.
EverySeeds WriteEveryType(const std::string& path);

/// The database ID's place in a file, where two files of one workload may differ.
inline constexpr size_t kDatabaseIDOffset = 26;
inline constexpr size_t kDatabaseIDSize = 4;
