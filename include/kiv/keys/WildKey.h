#pragma once

#include "kiv/keys/TextKey.h"

inline constexpr KivClassID kKivStringCaseKeyID = 0x73747263;  ///< "strc"
inline constexpr KivClassID kKivWildKeyID = KivValueKeyID(kKivWildCardType);

/// An 8-bit text key that ignores case, whatever its flag says. No index serves it.
class CKivStringCaseKey : public TKivKey<PKivStringPtrType> {
public:
    static constexpr KivClassID kKeyClassID = kKivStringCaseKeyID;

    using TKivKey::TKivKey;

    static void New(CKivSwizzler& out);
    CKivKey* clone() const override;
    CKivKey* getAnother() const override;

    int32_t compare(const CKivPersistBase* source, int32_t position, int32_t* order) const override;
    bool canPositionSearch() const override;
    void writeObject(CKivStream* stream, KivTag itemTag) const override;

    static inline constinit TKivImmortal<CKivMetaSwizzler> FMeta;
};

/// Matches the 8-bit texts that fit a pattern from end to end. In the pattern '*' stands for any
/// run of characters, and '?' and '%' for any one. An index serves a case-sensitive pattern that
/// does not begin with a wildcard.
class CKivWildKey : public TKivKey<PKivStringPtrType> {
public:
    static constexpr KivClassID kKeyClassID = kKivWildKeyID;

    /// Borrows `pattern`.
    explicit CKivWildKey(KivTag tag = kKivNullTag, const char* pattern = nullptr);

    static void New(CKivSwizzler& out);
    CKivKey* clone() const override;
    CKivKey* getAnother() const override;

    int32_t compare(const CKivPersistBase* source, int32_t position, int32_t* order) const override;
    bool canPositionSearch() const override;

    /// A pattern's answers are not those of one text.
    KivBaseType getOrderedEntryType() const override { return kKivNullType; }

    /// Also takes `kKivWildCardType`, and copies the pattern then.
    bool setValue(KivBaseType type, const void* value) override;

    void readObject(CKivStream* stream, KivTag tag, int32_t matchMask, KivTag listTag) override;
    void writeObject(CKivStream* stream, KivTag itemTag) const override;

    static inline constinit TKivImmortal<CKivMetaSwizzler> FMeta;

private:
    void noteLeadingWildcard();
};
