#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kiv/database/Database.h"
#include "kiv/keys/Key.h"
#include "kiv/objectmodel/IDSwizzler.h"
#include "kiv/objectmodel/PersistClass.h"
#include "kiv/storage/BlobString.h"

inline constexpr KivTag kWeightTag = KivFourCharCode("wght");
inline constexpr KivTag kColourTag = KivFourCharCode("colr");
inline constexpr KivTag kNoteTag = KivFourCharCode("note");
inline constexpr KivTag kOwnerTag = KivFourCharCode("ownr");
inline constexpr KivTag kFilterTag = KivFourCharCode("fltr");

/// The weight with which setting a part's weight fails, after the value has been stored.
inline constexpr int32_t kFatalWeight = -666;

/// Stays in its database for as long as something uses it.
class Owner : public TKivPersistClass<Owner, CKivPersist, 100> {
public:
    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID);

    int32_t getUseCnt() const override { return fUses; }
    int32_t incrementUseCnt() override { return countUse(1); }
    int32_t decrementUseCnt() override { return countUse(-1); }

private:
    int32_t countUse(int32_t delta) {
        setDirty();
        return fUses += delta;
    }

    int32_t fUses = 0;
};

/// Indexed by weight.
class Part : public TKivPersistClass<Part, CKivPersist, 101> {
public:
    explicit Part(int32_t weight = 0) : fWeight(weight) {}

    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID);

    void add(CKivDatabase* database) override {
        CKivPersist::add(database);
        if (fWhileAdded) std::exchange(fWhileAdded, nullptr)();
    }

    int32_t fWeight;
    int16_t fColour = 0;
    EKivString fNote;
    CKivIDSwizzler fOwner{this};
    TKivSwizzler<CKivKey> fFilter;

    /// Runs once, inside the request that adds the part.
    std::function<void()> fWhileAdded;
};

class Gear : public TKivPersistClass<Gear, Part, 103> {};

void RegisterSchema();

TKivSwizzler<Part> AddPart(CKivDatabase* database, int32_t weight);
TKivSwizzler<Part> FindPart(CKivDatabase* database, KivObjectID id);

/// The parts in the order of the weight index, as "weight#ID".
std::vector<std::string> PartsByWeight(CKivDatabase* database);
