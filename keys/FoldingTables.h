#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "kiv/keys/CaseFolding.h"

// Case folding, written down as rules. The tables that lookups use are made from them by the
// compiler: one for each range, with one to three units for each unit of the range.

namespace nZQFLD100 {

/// Every `step`th unit from `first` to `last` folds to one unit, at the same distance as `first`
/// lies from `target`.
struct Run {
    char16_t first;
    char16_t last;
    int step;
    char16_t target;
};

/// A block of capitals, whose small letters are a block too.
constexpr Run Block(char16_t first, char16_t last, char16_t target) {
    return {first, last, 1, target};
}

/// Capitals that are each followed by their small letter.
constexpr Run Pairs(char16_t first, char16_t last) {
    return {first, last, 2, static_cast<char16_t>(first + 1)};
}

constexpr Run One(char16_t unit, char16_t target) {
    return Block(unit, unit, target);
}

// clang-format off
inline constexpr Run kRuns[] = {
    // Basic Latin and Latin-1. The micro sign folds to the Greek mu.
    Block(u'A', u'Z', u'a'), One(0x00B5, 0x03BC),
    Block(0x00C0, 0x00D6, 0x00E0), Block(0x00D8, 0x00DE, 0x00F8),

    // Latin Extended-A, which ends with the long s
    Pairs(0x0100, 0x012E), Pairs(0x0132, 0x0136), Pairs(0x0139, 0x0147), Pairs(0x014A, 0x0176),
    One(0x0178, 0x00FF), Pairs(0x0179, 0x017D), One(0x017F, u's'),

    // Latin Extended-B: capitals next to their small letters
    Pairs(0x0182, 0x0184), Pairs(0x0187, 0x0187), Pairs(0x018B, 0x018B), Pairs(0x0191, 0x0191),
    Pairs(0x0198, 0x0198), Pairs(0x01A0, 0x01A4), Pairs(0x01A7, 0x01A7), Pairs(0x01AC, 0x01AC),
    Pairs(0x01AF, 0x01AF), Pairs(0x01B3, 0x01B5), Pairs(0x01B8, 0x01B8), Pairs(0x01BC, 0x01BC),
    Pairs(0x01CD, 0x01DB), Pairs(0x01DE, 0x01EE), Pairs(0x01F4, 0x01F4), Pairs(0x01F8, 0x021E),
    Pairs(0x0222, 0x0232),

    // ... capitals whose small letters lie elsewhere, most of them among the phonetic signs
    One(0x0181, 0x0253), One(0x0186, 0x0254), One(0x0189, 0x0256), One(0x018A, 0x0257),
    One(0x018E, 0x01DD), One(0x018F, 0x0259), One(0x0190, 0x025B), One(0x0193, 0x0260),
    One(0x0194, 0x0263), One(0x0196, 0x0269), One(0x0197, 0x0268), One(0x019C, 0x026F),
    One(0x019D, 0x0272), One(0x019F, 0x0275), One(0x01A6, 0x0280), One(0x01A9, 0x0283),
    One(0x01AE, 0x0288), One(0x01B1, 0x028A), One(0x01B2, 0x028B), One(0x01B7, 0x0292),
    One(0x01F6, 0x0195), One(0x01F7, 0x01BF), One(0x0220, 0x019E),

    // ... and the digraphs, in capitals and in title case
    One(0x01C4, 0x01C6), One(0x01C5, 0x01C6), One(0x01C7, 0x01C9), One(0x01C8, 0x01C9),
    One(0x01CA, 0x01CC), One(0x01CB, 0x01CC), One(0x01F1, 0x01F3), One(0x01F2, 0x01F3),

    // Latin Extended Additional
    Pairs(0x1E00, 0x1E94), One(0x1E9B, 0x1E61),

    // Roman numerals, circled letters and full-width letters
    Block(0x2160, 0x216F, 0x2170), Block(0x24B6, 0x24CF, 0x24D0), Block(0xFF21, 0xFF3A, 0xFF41),
};
// clang-format on

/// A unit that folds to several.
struct Expansion {
    char16_t unit;
    const char16_t* folding;
};

// clang-format off
inline constexpr Expansion kExpansions[] = {
    // The sharp s, and letters whose other case can only be written with a separate accent
    {0x00DF, u"ss"}, {0x0130, u"i\u0307"}, {0x0149, u"\u02BCn"}, {0x01F0, u"j\u030C"},
    {0x1E96, u"h\u0331"}, {0x1E97, u"t\u0308"}, {0x1E98, u"w\u030A"}, {0x1E99, u"y\u030A"},
    {0x1E9A, u"a\u02BE"},

    // Ligatures
    {0xFB00, u"ff"}, {0xFB01, u"fi"}, {0xFB02, u"fl"}, {0xFB03, u"ffi"}, {0xFB04, u"ffl"},
    {0xFB05, u"st"}, {0xFB06, u"st"},
};
// clang-format on

/// The folding of one unit in a table whose entries have `Slots` units. A unit that folds to
/// itself holds itself in slot 0; unused slots hold 0.
template <size_t Slots>
using Entry = std::array<char16_t, Slots>;

/// The entries of the units from `First` to `Last`, worked out from the rules above.
template <char16_t First, char16_t Last, size_t Slots>
constexpr std::array<Entry<Slots>, Last - First + 1> MakeTableData() {
    std::array<Entry<Slots>, Last - First + 1> data{};
    const auto set = [&](int unit, size_t slot, int folded) {
        if (unit >= First && unit <= Last) data[unit - First][slot] = static_cast<char16_t>(folded);
    };
    for (int unit = First; unit <= Last; ++unit) set(unit, 0, unit);
    for (const Run& run : kRuns) {
        for (int unit = run.first; unit <= run.last; unit += run.step) {
            set(unit, 0, run.target + unit - run.first);
        }
    }
    for (const Expansion& expansion : kExpansions) {
        for (size_t slot = 0; expansion.folding[slot] != 0; ++slot) {
            set(expansion.unit, slot, expansion.folding[slot]);
        }
    }
    return data;
}

/// A range of units with the folding of each. Every unit outside all tables folds to itself.
template <size_t Slots>
struct RangeTable {
    char16_t fFirst;
    char16_t fLast;
    const Entry<Slots>* fData;

    constexpr bool covers(char16_t unit) const { return unit >= fFirst && unit <= fLast; }
    constexpr const Entry<Slots>& operator[](char16_t unit) const { return fData[unit - fFirst]; }
};

inline constexpr auto _tableData0041to0232 = MakeTableData<0x0041, 0x0232, 2>();
inline constexpr auto _tableData1E00to1E9B = MakeTableData<0x1E00, 0x1E9B, 2>();
inline constexpr auto _tableData2160to216F = MakeTableData<0x2160, 0x216F, 1>();
inline constexpr auto _tableData24B6to24CF = MakeTableData<0x24B6, 0x24CF, 1>();
inline constexpr auto _tableDataFB00toFB06 = MakeTableData<0xFB00, 0xFB06, 3>();
inline constexpr auto _tableDataFF21toFF3A = MakeTableData<0xFF21, 0xFF3A, 1>();

inline constexpr RangeTable<2> _table0041to0232 = {0x0041, 0x0232, _tableData0041to0232.data()};
inline constexpr RangeTable<2> _table1E00to1E9B = {0x1E00, 0x1E9B, _tableData1E00to1E9B.data()};
inline constexpr RangeTable<1> _table2160to216F = {0x2160, 0x216F, _tableData2160to216F.data()};
inline constexpr RangeTable<1> _table24B6to24CF = {0x24B6, 0x24CF, _tableData24B6to24CF.data()};
inline constexpr RangeTable<3> _tableFB00toFB06 = {0xFB00, 0xFB06, _tableDataFB00toFB06.data()};
inline constexpr RangeTable<1> _tableFF21toFF3A = {0xFF21, 0xFF3A, _tableDataFF21toFF3A.data()};

// Each kind of table matches a folding in its own way; the answers are those of `MatchFolding`.

/// A unit whose first slot holds itself folds to itself; else one or two units must follow.
int32_t MatchPairTable(const RangeTable<2>& table, char16_t unit, const char16_t** position);

/// The text may hold the unit's folding even where that is the unit itself.
int32_t MatchSingleTable(const RangeTable<1>& table, char16_t unit, const char16_t** position);

/// Every slot up to the last one in use must follow.
int32_t MatchTripleTable(const RangeTable<3>& table, char16_t unit, const char16_t** position);

/// Writes the folding of a ligature from `folding[0]` on, or so that it ends at
/// `folding[kMaxFolding - 1]`, and answers its length.
int32_t CopyTripleFolding(const RangeTable<3>& table, char16_t unit, char16_t* folding);
int32_t CopyTripleFoldingBackward(const RangeTable<3>& table, char16_t unit, char16_t* folding);

}  // namespace nZQFLD100
