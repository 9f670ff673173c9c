#pragma once

#include "kiv/keys/Key.h"

/// Matches what its inner key matches, with before and after exchanged. Indices ascend, so none
/// serves it. Without an inner key it matches nothing.
class CKivReverseKeyBase : public CKivKey {
public:
    explicit CKivReverseKeyBase(CKivKey* inner = nullptr);

    /// The copy has a clone of the inner key.
    CKivReverseKeyBase(const CKivReverseKeyBase& other);

    CKivKey* getKey() const { return fInner.get(); }

    /// Shares `inner` and takes over its tag, match mask and stored flags as they are now. An inner
    /// key that holds this one is cloned first.
    void setKey(CKivKey* inner);

    int32_t compare(const CKivPersistBase* target, int32_t position, int32_t* order) const override;
    bool canPositionSearch() const override;
    bool isOrderReversed() const override;
    bool holds(const CKivKeyBase* key) const override;

    /// Sets the inner key's tag too.
    void setTag(KivTag tag) override;
    void* getValuePtr(KivBaseType type) override;

    bool hasStoredForm() const override;
    int32_t getFileLength(const CKivFormat* format) const override;
    int32_t getNestingDepth() const override;
    void readObject(CKivStream* stream, KivTag tag, int32_t matchMask, KivTag listTag) override;
    void writeObject(CKivStream* stream, KivTag itemTag) const override;

private:
    TKivSwizzler<CKivKey> fInner;
};

class CKivReverseKey : public CKivReverseKeyBase {
public:
    using CKivReverseKeyBase::CKivReverseKeyBase;

    static void New(CKivSwizzler& out);
    CKivKey* clone() const override;
    CKivKey* getAnother() const override;

    static inline constinit TKivImmortal<CKivMetaSwizzler> FMeta;
};
