#pragma once

#include "kiv/keys/TypeKey.h"
#include "kiv/objectmodel/MetaClassTable.h"

/// Compares the entries of a metaclass table with a class ID, in the table's unsigned order.
class CKivMetaTableKey : public TKivTypeKey<PKivLongType> {
public:
    explicit CKivMetaTableKey(KivClassID classID = 0) : TKivTypeKey(kKivMetaEntryTag, classID) {}

    CKivKey* clone() const override { return new CKivMetaTableKey(*this); }
    CKivKey* getAnother() const override { return new CKivMetaTableKey; }
    int32_t compare(const CKivPersistBase* table, int32_t position, int32_t* order) const override;
};

/// Selects metaclasses, either from the domain (the application's classes and the dynamic ones) or
/// by the kind and base-type bytes of their class ID. The domain class itself always matches.
class CKivMetaKey : public CKivKey {
public:
    /// A key in domain mode for one class, or for the whole domain with 0.
    explicit CKivMetaKey(KivClassID domainClassID = 0);

    void setDomainMode(bool domainMode) { fDomainMode = domainMode; }

    /// In domain mode: whether the classes derived from the domain class match too.
    void setIncludeSubclasses(bool include) { fIncludeSubclasses = include; }

    /// In domain mode: lets nothing but the domain class match.
    void setMatchNone(bool matchNone) { fMatchNone = matchNone; }

    /// Refuses the domain's classes that have no factory, and accepts all others that have one.
    void setCreatable(bool creatable) { fCreatable = creatable; }

    /// Selects the engine's classes with that top byte and with all bits of `typeMask` set in
    /// their base-type byte.
    void setKind(uint8_t kind, uint32_t typeMask = 0) {
        fKind = kind;
        fTypeMask = typeMask;
    }

    CKivKey* clone() const override { return new CKivMetaKey(*this); }
    CKivKey* getAnother() const override { return new CKivMetaKey; }
    void* getValuePtr(KivBaseType /*type*/) override { return nullptr; }
    bool canPositionSearch() const override { return false; }

    /// Tests an entry of a metaclass table. No persistent object matches.
    int32_t compare(const CKivPersistBase* table, int32_t position, int32_t* order) const override;

    /// Tests a metaclass itself; `position` is not used.
    int32_t compare(const CKivMetaClassBase* metaClass, int32_t position, int32_t* order) const;

private:
    bool selects(const CKivMetaClassBase& metaClass) const;
    bool selectsFromDomain(const CKivMetaClassBase& metaClass) const;

    KivClassID fDomainClassID;
    uint32_t fTypeMask = 0;
    uint8_t fKind = 0;
    bool fDomainMode = true;
    bool fIncludeSubclasses = false;
    bool fCreatable = false;
    bool fMatchNone = false;
};
