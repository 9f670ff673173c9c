#pragma once

#include "kiv/metadata/TypeMember.h"
#include "kiv/metadata/TypeTraits.h"
#include "kiv/objectmodel/Focus.h"

/// "Identity": the object ID. The index that finds an object stores it, so its record does not.
class CKivObjectIDMember : public TKivTypeMember<PKivLongType> {
public:
    CKivObjectIDMember(int32_t offset, KivTag tag, const char* name);

    KivDataType getDataType() const override;
    int32_t getFileLength(const void* /*image*/, const CKivFormat* /*format*/) const override {
        return 0;
    }

    /// Takes `in` as a 32-bit word, whatever the type.
    bool isDifferentValue(void* image, KivBaseType type, const void* in) const override;

    /// Goes through the object's `setID`, so `image` must be a persistent object.
    bool setValue(void* image, KivBaseType type, const void* in) override;
    bool setDifferentValue(void* image, KivBaseType type, const void* in) override;

    void readObject(void* /*image*/, CKivStream* /*stream*/, CKivPersist* /*owner*/) override {}
    void writeObject(const void* /*image*/, CKivStream* /*stream*/) override {}
};

/// "Version": a number of the application's own, stored only in the formats that ask for it.
class CKivVersionMember : public TKivTypeMember<PKivULongType> {
public:
    CKivVersionMember(int32_t offset, KivTag tag, const char* name);

    KivDataType getDataType() const override;
    int32_t getFileLength(const void* image, const CKivFormat* format) const override;
    void readObject(void* image, CKivStream* stream, CKivPersist* owner) override;
    void writeObject(const void* image, CKivStream* stream) override;
    void update(void* image, CKivParent* parent, const void* source) override;
};

/// "Reference Count": the low 16 bits of the count that the object's holders make. It can only be
/// read.
class CKivRefCntMember : public TKivTypeMember<PKivShortType> {
public:
    /// For the length of a scope, leaves out of the count of `object` the references that a read
    /// by tag takes to reach the field, and that no holder of the object knows of. Such reads nest.
    class Discount {
    public:
        Discount(const void* object, int32_t references)
            : fReferences(FDiscount, (FDiscounted == object ? FDiscount : 0) + references),
              fObject(FDiscounted, object) {}

        Discount(const Discount&) = delete;
        Discount& operator=(const Discount&) = delete;

    private:
        TKivFocus<int32_t> fReferences;
        TKivFocus<const void*> fObject;
    };

    CKivRefCntMember(KivTag tag, const char* name) : TKivTypeMember(kKivNotInMemory, tag, name) {}

    bool getValue(const void* image, KivBaseType type, void* out) const override;
    bool setValue(void* /*image*/, KivBaseType /*type*/, const void* /*in*/) override {
        return false;
    }

private:
    static inline constinit const void* FDiscounted = nullptr;
    static inline constinit int32_t FDiscount = 0;
};
