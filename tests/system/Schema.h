#pragma once

#include <cstdint>
#include <string>

#include "kiv/Database.h"
#include "kiv/Navigation.h"
#include "kiv/Storage.h"
#include "kiv/objectmodel/IDSwizzler.h"
#include "kiv/objectmodel/PersistClass.h"

// The classes that the system tests store. Every value kind that an application keeps has a field
// here, and the indices reach across the hierarchy:
//
//     Root (rank, inherited) - Middle (size, own) - Leaf (label, own, longer than an entry holds)
//     Group: a set of roots, and the roots that refer to it

inline constexpr KivTag kRankTag = KivFourCharCode("rank");
inline constexpr KivTag kWeightTag = KivFourCharCode("wght");
inline constexpr KivTag kNoteTag = KivFourCharCode("note");
inline constexpr KivTag kDataTag = KivFourCharCode("data");
inline constexpr KivTag kPartnerTag = KivFourCharCode("prtn");
inline constexpr KivTag kGroupTag = KivFourCharCode("grup");
inline constexpr KivTag kSizeTag = KivFourCharCode("size");
inline constexpr KivTag kLabelTag = KivFourCharCode("labl");
inline constexpr KivTag kPicksTag = KivFourCharCode("pick");
inline constexpr KivTag kMembersTag = KivFourCharCode("mmbr");

class FileAudit;
class Group;

class Root : public TKivPersistClass<Root, CKivPersist, 920> {
public:
    explicit Root(int32_t rank = 0) : fRank(rank) {}
    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID);

    int32_t rank() const { return fRank; }
    double weight() const { return fWeight; }
    std::string note() const { return fNote.getText(); }
    std::string data() const;
    KivObjectID partner() const { return fPartner.getID(); }
    KivObjectID group() const { return fGroup.getID(); }

    void setRank(int32_t rank) { setValue(kRankTag, kKivLongType, &rank); }
    void setWeight(double weight) { setValue(kWeightTag, kKivDoubleType, &weight); }
    void setNote(const std::string& note);
    void setData(const std::string& data);
    void setPartner(KivObjectID id);

private:
    int32_t fRank;
    double fWeight = 0;
    EKivString fNote{this};
    EKivBlob fData{this};
    CKivIDSwizzler fPartner{this};
    CKivIDSwizzler fGroup{this};
};

class Middle : public TKivPersistClass<Middle, Root, 921> {
public:
    using TKivPersistClass::TKivPersistClass;
    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID);

    int32_t size() const { return fSize; }
    void setSize(int32_t size) { setValue(kSizeTag, kKivLongType, &size); }

private:
    int32_t fSize = 0;
};

class Leaf : public TKivPersistClass<Leaf, Middle, 922> {
public:
    static constexpr int16_t kLabelSize = 80;

    using TKivPersistClass::TKivPersistClass;
    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID);

    std::string label() const { return fLabel; }
    void setLabel(const std::string& label) { setValue(kLabelTag, kKivStringType, label.c_str()); }

private:
    char fLabel[kLabelSize] = {};
};

/// Holds a set of roots in the order of their IDs, and is the "one" side of the roots' group.
class Group : public TKivPersistClass<Group, CKivPersist, 923> {
public:
    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID);

    EKivSet& picks() { return fPicks; }

private:
    EKivSet fPicks{this, Root::kClassID, 0, kKivIdentityTag, false, false};
};

/// Registers the classes and their indices in the global table, once.
void RegisterSchema();

/// Claims the record of one of these objects, and what it owns, for the file audit; answers false
/// for a class that is not one of them.
bool ClaimSchemaRecord(FileAudit& audit, KivClassID classID, KivObjectID id, uint32_t mark);
