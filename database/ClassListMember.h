#pragma once

#include "kiv/database/ClassEntry.h"
#include "kiv/metadata/ListMember.h"
#include "kiv/objectmodel/Format.h"

/// A list of the catalogue. The room that it takes in a record depends on how many entries the
/// format allows for, which is the field `Slots` of the format.
template <class Entry, auto Slots>
class TKivCatalogueListMember : public TKivListMember<Entry> {
public:
    using TKivListMember<Entry>::TKivListMember;

    int32_t getFileLength(const void* image, const CKivFormat* format) const override {
        const void* first = this->entryAddress(image, 0);
        return this->getEntryMember()->getFileLength(first, format) *
               static_cast<int32_t>(format->*Slots);
    }
};

using CKivClassIndexMember = TKivCatalogueListMember<EKivClassIndex, &CKivFormat::fIndicesPerClass>;
using CKivClassEntryMember = TKivCatalogueListMember<EKivClassEntry, &CKivFormat::fClassesPerNode>;
