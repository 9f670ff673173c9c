#pragma once

#include <cstdint>

#include "kiv/database/ClassEntry.h"
#include "kiv/metadata/ListMember.h"
#include "kiv/objectmodel/Failure.h"
#include "kiv/objectmodel/Format.h"

/// A list of the catalogue. The room that it takes in a record depends on how many entries the
/// format allows for, which is the field `Slots` of the format.
template <class Entry, auto Slots>
class TKivCatalogueListMember : public TKivListMember<Entry> {
public:
    using TKivListMember<Entry>::TKivListMember;

    /// Fails with "OS Error!" when the slots that a file's format names make the list longer than
    /// a record can be.
    int32_t getFileLength(const void* image, const CKivFormat* format) const override {
        const void* first = this->entryAddress(image, 0);
        const int64_t length =
            int64_t{this->getEntryMember()->getFileLength(first, format)} * (format->*Slots);
        KivRequire(length <= kMaxLength);
        return static_cast<int32_t>(length);
    }

private:
    // Half of what a length holds, so that a list within a list, and the record's other fields,
    // still add up without overflow.
    static constexpr int64_t kMaxLength = INT32_MAX / 2;
};

using CKivClassIndexMember = TKivCatalogueListMember<EKivClassIndex, &CKivFormat::fIndicesPerClass>;
using CKivClassEntryMember = TKivCatalogueListMember<EKivClassEntry, &CKivFormat::fClassesPerNode>;
