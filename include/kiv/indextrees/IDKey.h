#pragma once

#include "kiv/keys/TypeKey.h"

inline constexpr KivClassID kKivIDKeyID = static_cast<KivClassID>(0x825A2964);

/// The type in which object IDs are held, in objects and in every index entry.
inline constexpr KivBaseType kKivObjectIDType = KivBaseTypeOf(kKivObjectIDDataType);

/// Compares object IDs.
class CKivIDKey : public TKivTypeKey<PKivLongType> {
public:
    static constexpr KivClassID kKeyClassID = kKivIDKeyID;

    /// For the ID 0 the key matches every object.
    explicit CKivIDKey(KivObjectID id = 0) : TKivTypeKey(kKivIdentityTag, id) {
        setMatchAll(id == 0);
    }

    static void New(CKivSwizzler& out);

    /// A new key for this ID and no other, even if it is 0. No reference is taken.
    static CKivIDKey* NewExact(KivObjectID id);

    CKivKey* clone() const override;
    CKivKey* getAnother() const override;

    /// An ID other than 0 ends the matching of every object.
    bool setValue(KivBaseType type, const void* value) override;
    void writeObject(CKivStream* stream, KivTag itemTag) const override;

    static inline constinit TKivImmortal<CKivMetaSwizzler> FMeta;
};
