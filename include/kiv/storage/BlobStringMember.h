/*
 * Adapts the blob member descriptor to 8-bit and UTF-16 texts, with the data type fixed at compile
 * time and comparing, resetting and streaming overridden per text class.
 */
#pragma once

#include "kiv/metadata/BlobMember.h"
#include "kiv/storage/BlobString.h"

/// Describes a field that holds a text in a blob. `Text` is `EKivString` or `EKivUnicode`.
template <class Text, KivDataType DataType>
class TKivBlobTextMember : public CKivBlobMember {
public:
    using CKivBlobMember::CKivBlobMember;

    KivDataType getDataType() const override { return DataType; }
    bool isEqual(const void* image, const void* otherImage) const override;
    void resetValue(void* image, CKivParent* parent) override;
    // `Text` hides the non-virtual `readObject` of `EKivBlob`, so only a call through `Text`
    // itself reaches `readText`.
    void readObject(void* image, CKivStream* stream, CKivPersist* owner) override;
    void writeObject(const void* image, CKivStream* stream) override;
};

// The overrides declared without a body above are instantiated once elsewhere; another pairing
// needs its own instantiation to link.
extern template class TKivBlobTextMember<EKivString, kKivBlobStringDataType>;
extern template class TKivBlobTextMember<EKivUnicode, kKivBlobUnicodeDataType>;

using CKivBlobStringMember = TKivBlobTextMember<EKivString, kKivBlobStringDataType>;
using CKivBlobUnicodeMember = TKivBlobTextMember<EKivUnicode, kKivBlobUnicodeDataType>;
