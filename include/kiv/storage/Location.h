#pragma once

#include <cstdint>

#include "kiv/metadata/TypeCodes.h"
#include "kiv/objectmodel/PersistClass.h"
#include "kiv/storage/String.h"

class CKivCollection;

inline constexpr KivClassID kKivLocationID = static_cast<KivClassID>(0xC6000026);

inline constexpr KivTag kKivLocationTypeTag = KivTypedTag(kKivLongDataType, 'f', 't');

/// A persistent record that names a place where data lives.
class CKivLocation : public TKivPersistClass<CKivLocation, CKivPersist, kKivLocationID> {
public:
    explicit CKivLocation(uint32_t type);

    /// The file type code of the container.
    uint32_t getType() const { return static_cast<uint32_t>(fType); }
    void setType(uint32_t type) { fType = static_cast<int32_t>(type); }

    /// Asks the application for another place, showing `message`. A chooser settles the matter by
    /// binding the location to another database; its answer is not used.
    virtual bool chooseLocation(CKivString* message) = 0;
    virtual bool chooseLocation(CKivUnicode* message) = 0;

    /// The last component of the path.
    virtual void getName(CKivString& name) const = 0;
    virtual void getName(CKivUnicode& name) const = 0;
    virtual void getPathName(CKivString& path) const = 0;
    virtual void getPathName(CKivUnicode& path) const = 0;
    virtual void setPathName(const CKivString& path) = 0;
    virtual void setPathName(const CKivUnicode& path) = 0;

    /// Whether this location accepts `other` as naming its place. Not symmetric.
    virtual bool operator==(const CKivLocation& other) const = 0;

    /// Finds the location stored in `database` that names this place, or empties `result`.
    /// Without a database it does nothing.
    void findLocalEquivalent(TKivSwizzler<CKivLocation>& result,
                             const CKivDatabase* database) const;

    /// The same, but when there is none a copy is added, with an odd ID. Without a database the
    /// result is just a copy.
    void getLocalEquivalent(TKivSwizzler<CKivLocation>& result, CKivDatabase* database) const;

    /// `source` must be a location of this class.
    void update(const CKivPersist* source) override;

    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID);

    /// The visitor of `findLocalEquivalent`: keeps the entry's location in `slot` and answers 1 if
    /// it accepts the searched one. Start-up publishes it here; its own file calls it directly.
    using Visitor = uint32_t (*)(CKivSwizzler& slot, const CKivCollection* node, int32_t index,
                                 int32_t callerValue, void* searched);
    static inline constinit Visitor CompareLocationsPtr = nullptr;

    /// Follows the location's name in the message of `chooseLocation`.
    static inline constinit const char16_t* FChooseMessage =
        u" has an incorrect database ID. Please choose another.";

protected:
    /// The source of an `update` as the class that it has to be; fails with "OS Error!" otherwise.
    template <class Location>
    static const Location& RequireSource(const CKivPersist* source) {
        const auto* location = dynamic_cast<const Location*>(source);
        KivRequire(location != nullptr);
        return *location;
    }

private:
    int32_t fType;
};
