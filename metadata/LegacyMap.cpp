/*
 * Translates class IDs and tags between an old numbering and the present one, in both directions.
 * Each lookup walks a constant table from the top and takes the first match, so the order of the
 * pairs matters. A number that is not listed is returned unchanged, which means a caller cannot
 * tell it from one that needs no translation.
 */
#include "kiv/metadata/LegacyMap.h"

#include <iterator>

namespace {

// One pair of the class tables. The old side is given either as a number or as a code of four
// characters.
struct Renumbering {
    constexpr Renumbering(KivClassID oldNumber, uint32_t newNumber)
        : oldID(oldNumber), newID(static_cast<KivClassID>(newNumber)) {}
    // The array of five takes exactly four characters and the closing zero, so a literal of any
    // other length does not compile.
    constexpr Renumbering(const char (&oldCode)[5], uint32_t newNumber)
        : Renumbering(static_cast<KivClassID>(KivFourCharCode(oldCode)), newNumber) {}

    KivClassID oldID;
    KivClassID newID;
};

// These numbers are history, and some name classes that no longer exist. Where a number occurs
// twice, the first pair counts.
constexpr Renumbering FKivClassIDMap[] = {
    {1, 0x80000000},  // the root class

    {-42, 0x81988080},  // the leaves of secondary indices, and other index nodes
    {-34, 0x81500080},    {-33, 0x81560080},    {-32, 0x816C0080},    {-31, 0x815A2080},
    {-24, 0x81980080},    {-21, 0x8100009C},    {-8, 0x81580080},     {-7, 0x815A0080},
    {-6, 0x81940080},     {-5, 0x819C0080},     {-4, 0x81640080},     {-3, 0x81680080},

    {3, 0x81000093},                                               // class catalogue
    {4, 0x81000094},                                               // subclass list
    {5, 0x81000095},                                               // free-space list
    {6, 0x81000080},                                               // branch node
    {7, 0x815A0097},                                               // object-ID index
    {9, 0x81560080},      {-33, 0x81560080},    {11, 0x815A008B},  // object-ID list
    {18, 0x81000098},

    {-9, 0x88000009},   // query
    {-40, 0xC6000028},  // file location
    {-38, 0xC6000026},  // location
    {-39, 0xC6000027},  // container location

    {"doub", 0x82680000},  // value keys
    {"sing", 0x82640000}, {"long", 0x825A0000}, {"exte", 0x826C0000}, {"LONG", 0x825E0000},
    {"TEXT", 0x829C0000}, {"shor", 0x82560000}, {"text", 0x82940000}, {"ul~g", 0x82580000},
};

// A short table of its own that callers walk by index through OldAndNew. Its five pairs also stand
// in the full table, and a change to one must be made in both.
constexpr Renumbering FKivClassIDMetaMap[] = {
    {1, 0x80000000}, {-9, 0x88000009}, {-40, 0xC6000028}, {-38, 0xC6000026}, {-39, 0xC6000027},
};

// The empty entry at the end stops the loops below, which look for kEndTag and know no length. New
// pairs go in front of it.
constexpr CKivTagMap FKivTagMap[] = {{KivFourCharCode("ID  "), kKivIdentityTag}, {}};

}  // namespace

KivClassID CKivClassIDMap::Old2New(KivClassID oldID) {
    for (const Renumbering& pair : FKivClassIDMap) {
        if (pair.oldID == oldID) return pair.newID;
    }
    return oldID;
}

// The way back is not always the inverse of Old2New. Old 9 becomes 0x81560080, but that number is
// first listed with -33, so New2Old gives -33 and not 9.
KivClassID CKivClassIDMap::New2Old(KivClassID newID) {
    for (const Renumbering& pair : FKivClassIDMap) {
        if (pair.newID == newID) return pair.oldID;
    }
    return newID;
}

bool CKivClassIDMetaMap::OldAndNew(int16_t index, KivClassID& oldID, KivClassID& newID) {
    // Indices 0 to 4 are answered, and any other gives false with both outputs untouched, so a
    // caller can count up from 0 until it fails. std::ssize is signed, which keeps the comparison
    // with a signed index sound.
    if (index < 0 || index >= std::ssize(FKivClassIDMetaMap)) return false;
    oldID = FKivClassIDMetaMap[index].oldID;
    newID = FKivClassIDMetaMap[index].newID;
    return true;
}

KivTag CKivTagMap::Old2New(KivTag oldTag) {
    return FKivTagMap->old2New(oldTag);
}

KivTag CKivTagMap::New2Old(KivTag newTag) {
    for (const CKivTagMap* pair = FKivTagMap; pair->fOldTag != kEndTag; ++pair) {
        if (pair->fNewTag == newTag) return pair->fOldTag;
    }
    return newTag;
}

// Walks on from this very entry, so it may be called only on an element of an array that ends with
// kEndTag, and pairs before that element are not seen.
KivTag CKivTagMap::old2New(KivTag oldTag) const {
    for (const CKivTagMap* pair = this; pair->fOldTag != kEndTag; ++pair) {
        if (pair->fOldTag == oldTag) return pair->fNewTag;
    }
    return oldTag;
}
