#pragma once

#include "kiv/indextrees/ArrayNode.h"
#include "kiv/indextrees/Entry.h"

/// A leaf whose entries name objects by ID: `Entry` derives from `EKivEntryIndirect`.
template <class Entry>
class TKivLeafNode : public TKivArrayNode<Entry> {
public:
    KivObjectID getEntryID(int32_t index) const { return this->entryAt(index).getID(); }

    /// Loads the object only for a value that the entry cannot give.
    bool getEntryValue(int32_t index, KivTag tag, KivBaseType type, void* value) const override {
        return this->entryAt(index).getValue(tag, type, value) ||
               CKivCollection::getEntryValue(index, tag, type, value);
    }

    const void* getEntryValueAddress(int32_t index, KivTag tag, KivBaseType type) const override {
        return this->entryAt(index).getValueAddress(tag, type);
    }
};
