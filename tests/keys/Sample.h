#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "kiv/Keys.h"
#include "kiv/objectmodel/PersistClass.h"

inline constexpr KivTag kSizeTag = KivFourCharCode("size");      // Long
inline constexpr KivTag kRankTag = KivFourCharCode("rank");      // Long
inline constexpr KivTag kWeightTag = KivFourCharCode("wght");    // Double
inline constexpr KivTag kLetterTag = KivFourCharCode("lttr");    // Char
inline constexpr KivTag kFlagTag = KivFourCharCode("flag");      // Boolean
inline constexpr KivTag kCountTag = KivFourCharCode("cont");     // ULong
inline constexpr KivTag kHugeTag = KivFourCharCode("huge");      // LongLong
inline constexpr KivTag kRatioTag = KivFourCharCode("rato");     // Float
inline constexpr KivTag kPreciseTag = KivFourCharCode("prec");   // LongDouble
inline constexpr KivTag kStampTag = KivFourCharCode("stmp");     // GUID
inline constexpr KivTag kCodeTag = KivFourCharCode("code");      // 8 bytes in place
inline constexpr KivTag kLabelTag = KivFourCharCode("labl");     // 64 bytes in place
inline constexpr KivTag kTitleTag = KivFourCharCode("titl");     // 64 UTF-16 units in place
inline constexpr KivTag kNativeTag = KivFourCharCode("natv");    // CKivString
inline constexpr KivTag kRemarkTag = KivFourCharCode("rmrk");    // 8-bit text in a blob
inline constexpr KivTag kWideNoteTag = KivFourCharCode("wnot");  // UTF-16 text in a blob
inline constexpr KivTag kMissingTag = KivFourCharCode("none");

/// 8-bit text in a blob, under a tag that says so.
inline constexpr KivTag kNoteTag = KivTypedTag(kKivBlobStringDataType, 'n', 't');

/// An object with a member for every kind of key.
class Sample : public TKivPersistClass<Sample, CKivPersist, 400> {
public:
    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID);

    /// Puts the text into every text member, as far as it fits. Bytes widen to UTF-16 units.
    void setTexts(const std::string& text);

    /// Counts the values asked of samples, and so the objects that a search has to look at.
    bool getValue(KivTag tag, KivBaseType type, void* value) const override;
    static inline int FValuesAsked = 0;

    int32_t fSize = 0;
    int32_t fRank = 0;
    double fWeight = 0;
    char fLetter = 0;
    uint8_t fFlag = 0;
    uint32_t fCount = 0;
    EKivLongLong fHuge = {};
    float fRatio = 0;
    long double fPrecise = 0;
    EKivGuid fStamp;
    char fCode[8] = {};
    char fLabel[64] = {};
    char16_t fTitle[64] = {};
    CKivString fNative;
    EKivString fNote{this};
    EKivString fRemark{this};
    EKivUnicode fWideNote{this};
};

class SpecialSample : public TKivPersistClass<SpecialSample, Sample, 401> {};

using Key = TKivSwizzler<CKivKey>;
using LongKey = TKivTypeKey<PKivLongType>;
using StringKey = TKivKey<PKivStringPtrType>;
using UnicodeKey = TKivKey<PKivUnicodePtrType>;
using NativeKey = TKivKey<PKivNativeStringType>;

inline std::u16string Widen(const std::string& text) {
    std::u16string wide;
    for (const char byte : text) wide += static_cast<unsigned char>(byte);
    return wide;
}

inline Key Size(int32_t size, int32_t matchMask = kKivEqual) {
    return new LongKey(kSizeTag, size, matchMask);
}

inline Key Rank(int32_t rank, int32_t matchMask = kKivEqual) {
    return new LongKey(kRankTag, rank, matchMask);
}

inline Key WithMask(Key key, int32_t matchMask) {
    key->setMatchMask(matchMask);
    return key;
}

inline Key Caseless(Key key) {
    key->setCaseSensitive(false);
    return key;
}

template <class Complex>
TKivSwizzler<Complex> Combine(std::initializer_list<Key> terms) {
    TKivSwizzler<Complex> key = new Complex;
    for (const Key& term : terms) key->addTerm(term);
    return key;
}

inline constexpr auto And = Combine<CKivAndKey>;
inline constexpr auto Or = Combine<CKivOrKey>;

/// The answer and the order answer of a key for an object. The order answer starts at -1.
inline std::pair<int32_t, int32_t> Ask(const CKivKey* key, const CKivPersist* object) {
    int32_t order = -1;
    const int32_t answer = key->compare(object, kKivNoEntry, &order);
    return {answer, order};
}
