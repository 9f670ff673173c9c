/*
 * Describes the sample class to the object store, and makes it and its subclass known there. The
 * metadata ties a tag to each member, and the tags are how setTexts() writes and how keys and
 * indexes read. Reads by tag pass through getValue(), whose static counter is shared by the
 * objects of both classes, so a test has to reset it before it measures.
 */
#include "tests/keys/Sample.h"

#include "kiv/metadata/CharMember.h"
#include "kiv/metadata/RecordMember.h"
#include "kiv/metadata/StringMember.h"
#include "kiv/metadata/TypeMember.h"
#include "kiv/storage/BlobStringMember.h"

CKivRecordMember* Sample::CreateMetadata(CKivRecordMember* record, KivClassID classID) {
    using std::make_unique;
    // The in-place texts state a capacity that has to match their arrays in the class: 8 and 64
    // bytes, then 64 UTF-16 units.
    record = CKivRecordMember::Join(
        record, make_unique<CKivLongMember>(KivOffsetOf(&Sample::fSize), kSizeTag, "Size"),
        make_unique<CKivLongMember>(KivOffsetOf(&Sample::fRank), kRankTag, "Rank"),
        make_unique<CKivDoubleMember>(KivOffsetOf(&Sample::fWeight), kWeightTag, "Weight"),
        make_unique<CKivCharMember>(KivOffsetOf(&Sample::fLetter), kLetterTag, "Letter"),
        make_unique<CKivBooleanMember>(KivOffsetOf(&Sample::fFlag), kFlagTag, "Flag"),
        make_unique<CKivULongMember>(KivOffsetOf(&Sample::fCount), kCountTag, "Count"),
        make_unique<CKivLongLongMember>(KivOffsetOf(&Sample::fHuge), kHugeTag, "Huge"),
        make_unique<CKivFloatMember>(KivOffsetOf(&Sample::fRatio), kRatioTag, "Ratio"),
        make_unique<CKivLongDoubleMember>(KivOffsetOf(&Sample::fPrecise), kPreciseTag, "Precise"),
        make_unique<CKivGuidMember>(KivOffsetOf(&Sample::fStamp), kStampTag, "Stamp"),
        make_unique<CKivStringMember>(KivOffsetOf(&Sample::fCode), kCodeTag, "Code", 8),
        make_unique<CKivStringMember>(KivOffsetOf(&Sample::fLabel), kLabelTag, "Label", 64),
        make_unique<CKivUnicodeMember>(KivOffsetOf(&Sample::fTitle), kTitleTag, "Title", 64),
        make_unique<CKivNativeStringMember>(KivOffsetOf(&Sample::fNative), kNativeTag, "Native"),
        make_unique<CKivBlobStringMember>(KivOffsetOf(&Sample::fNote), kNoteTag, "Note"),
        make_unique<CKivBlobStringMember>(KivOffsetOf(&Sample::fRemark), kRemarkTag, "Remark"),
        make_unique<CKivBlobUnicodeMember>(KivOffsetOf(&Sample::fWideNote), kWideNoteTag, "Wide"));
    return CKivPersist::CreateMetadata(record, classID);
}

bool Sample::getValue(KivTag tag, KivBaseType type, void* value) const {
    ++FValuesAsked;
    return CKivPersist::getValue(tag, type, value);
}

void Sample::setTexts(const std::string& text) {
    // Bytes widen as unsigned, so \xE9 becomes U+00E9 and not a sign-extended 0xFFE9.
    const std::u16string wide = Widen(text);
    for (const KivTag tag : {kCodeTag, kLabelTag, kNativeTag, kNoteTag, kRemarkTag}) {
        setValue(tag, kKivStringType, text.c_str());
    }
    for (const KivTag tag : {kTitleTag, kWideNoteTag}) setValue(tag, kKivUnicodeType, wide.c_str());
}

// Static initialization runs this, so no test has to call it. Both classes are registered before
// the sort, which thus covers them.
[[maybe_unused]] static const bool gRegistered = [] {
    Sample::RegisterClass("Sample");
    SpecialSample::RegisterClass("SpecialSample");
    CKivMetaClassBase::SortMetaClasses();
    return true;
}();
