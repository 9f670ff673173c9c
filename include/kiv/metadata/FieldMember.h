#pragma once

#include "kiv/metadata/Member.h"

/// What the descriptors of all fields that are copied by assignment have in common.
template <class Field, class Base = CKivMember>
class TKivFieldMember : public Base {
public:
    TKivFieldMember(int32_t offset, KivTag tag, const char* name, const Field& defaultValue = {})
        : Base(offset, tag, name), fDefault(defaultValue) {}

    const void* getDefaultValuePtr() const override { return &fDefault; }

    void* getValuePtr(const void* image, KivBaseType) override {
        return this->isInMemory() ? this->fieldAddress(image) : nullptr;
    }

    void resetValue(void* image, CKivParent*) override { store(image, fDefault); }

    void update(void* image, CKivParent*, const void* sourceImage) override {
        if (this->isInMemory()) field(image) = field(sourceImage);
    }

protected:
    /// The field, which must be in memory.
    Field& field(const void* image) const { return this->template fieldOf<Field>(image); }

    /// Sets the field, or drops `value` if the field is not in memory.
    void store(void* image, const Field& value) const {
        if (this->isInMemory()) field(image) = value;
    }

    /// The value of the field, or a blank one if it is not in memory.
    Field valueOrBlank(const void* image) const {
        return this->isInMemory() ? field(image) : Field{};
    }

    Field fDefault;
};
