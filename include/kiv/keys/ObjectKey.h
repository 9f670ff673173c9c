#pragma once

#include "kiv/keys/Key.h"

/// Matches one object, which it keeps in memory; other objects sort by their addresses.
/// It has no stored form.
class CKivObjectKey : public CKivKey {
public:
    explicit CKivObjectKey(CKivRefCntID* object = nullptr);

    static void New(CKivSwizzler& out);
    CKivKey* clone() const override;
    CKivKey* getAnother() const override;

    int32_t compare(const CKivPersistBase* target, int32_t position, int32_t* order) const override;

    /// The address of the `CKivSwizzler` that holds the object.
    void* getValuePtr(KivBaseType type) override;

    static inline constinit TKivImmortal<CKivMetaSwizzler> FMeta;

private:
    TKivSwizzler<CKivRefCntID> fObject;
};

/// Matches the objects of one class. It ignores its match mask, never tells a side, and has no
/// stored form.
class CKivClassKey : public CKivKey {
public:
    explicit CKivClassKey(KivClassID classID = 0, bool includeSubclasses = false);

    static void New(CKivSwizzler& out);
    CKivKey* clone() const override;
    CKivKey* getAnother() const override;

    /// The class that matches, not the key's own.
    KivClassID getClassID() const override { return fClassID; }
    void setClassID(KivClassID classID);

    bool includesSubclasses() const { return fIncludeSubclasses; }

    int32_t compare(const CKivPersistBase* target, int32_t position, int32_t* order) const override;
    bool canPositionSearch() const override;

    /// The value is the class that matches.
    bool setValue(KivBaseType type, const void* value) override;
    void* getValuePtr(KivBaseType type) override;

    static inline constinit TKivImmortal<CKivMetaSwizzler> FMeta;

private:
    bool accepts(const CKivPersistBase* target, int32_t position) const;

    KivClassID fClassID;
    bool fIncludeSubclasses;
};
