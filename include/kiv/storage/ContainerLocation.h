#pragma once

#include <cstdint>

#include "kiv/storage/Location.h"

inline constexpr KivClassID kKivContainerLocationID = static_cast<KivClassID>(0xC6000027);

inline constexpr KivTag kKivMatchDatabaseIDTag = KivTypedTag(kKivBooleanDataType, 'r', 'm');
inline constexpr KivTag kKivPromptOnMismatchTag = KivTypedTag(kKivBooleanDataType, 'p', 'm');
inline constexpr KivTag kKivPermissionsTag = KivTypedTag(kKivShortDataType, 'P', 'r');
inline constexpr KivTag kKivLocationCloseActionTag = KivTypedTag(kKivCharDataType, 'C', 'l');
inline constexpr KivTag kKivTargetDatabaseIDTag = KivTypedTag(kKivIDDataType, 't', 'g');

/// The location of a database. Stored in one database, it is the link to another.
///
/// In memory it can be bound to the database object that stands for the place, and then holds a
/// reference to it. The binding is not stored; a location binds again when it is first used.
class CKivContainerLocation
    : public TKivPersistClass<CKivContainerLocation, CKivLocation, kKivContainerLocationID> {
public:
    CKivContainerLocation(uint32_t type, signed char closeAction);

    /// Whether the database found here must have the expected ID. True at first.
    bool matchesDatabaseID() const { return fMatchDatabaseID; }
    void setMatchDatabaseID(bool match);

    /// Whether another ID calls `chooseLocation`, where it would else unbind the location.
    bool promptsOnMismatch() const { return fPromptOnMismatch; }
    void setPromptOnMismatch(bool prompt);

    /// A permission word kept for the application, in memory only. Read and write at first.
    int32_t getPermissions() const;
    void setPermissions(int32_t permission);

    /// What is to become of the target database when it is let go of through this link.
    signed char getCloseAction() const { return static_cast<signed char>(fCloseAction); }
    void setCloseAction(signed char action);

    /// The ID of the database last bound; 0 when none is expected.
    int32_t getTargetDatabaseID() const { return fTargetDatabaseID; }

    /// The bound database; else the database object of this process that stands for the place;
    /// else, with `create`, a new one. It becomes bound. The file is not touched.
    CKivDatabase* getTargetDatabase(bool create);

    /// The target database, open for reading and writing. A missing file is created. Answers null,
    /// and unbinds, when the database's ID is not the expected one and no chooser settles it. A
    /// result code of `open` is thrown as a `long`.
    CKivDatabase* openTargetDatabase();

    /// Binds to `database`, or unbinds for null, and takes its ID as the expected one.
    void setTargetDatabase(CKivDatabase* database);

    /// Searches the target database, opening it. `out` is empty if nothing is found.
    virtual void findObject(CKivSwizzler& out, CKivSelect* selection, int32_t callerValue);
    void getObject(CKivSwizzler& out, KivClassID classID, KivObjectID id, bool includeSubclasses);

    /// Makes an empty container, in place of an existing one.
    virtual void create(uint32_t creator) const = 0;
    virtual bool exists() const = 0;
    virtual void removeContainer() const = 0;

    /// A new stream of the kind that suits this place, still without a location. The caller owns
    /// it.
    virtual CKivContainerStream* getStream(CKivDatabase* database) const = 0;

    /// Also takes the source's binding, but not its permissions.
    void update(const CKivPersist* source) override;

    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID);

private:
    CKivDatabase* findDatabase(bool anyID);
    bool hasExpectedID() const;
    bool promptForAnother();

    bool fMatchDatabaseID = true;
    bool fPromptOnMismatch = false;
    // In halves, because the member "Permissions" covers only the upper one.
    int16_t fPermissionsHigh = 0;
    uint16_t fPermissionsLow = 0;
    char fCloseAction;
    int32_t fTargetDatabaseID = 0;
    TKivSwizzler<CKivDatabase> fTargetDatabase;
};
