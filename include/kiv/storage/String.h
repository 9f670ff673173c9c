#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

/// An 8-bit text of at most 254 characters, held in place: a name, a path or a native text field.
/// Longer texts are cut, and the value remembers that. The text starts at the first byte of the
/// value and ends with a zero byte.
class CKivString {
public:
    static constexpr size_t kMaxLength = 254;

    constexpr CKivString() = default;

    /// A null text counts as empty.
    CKivString(const char* text) { assign(text); }

    const char* c_str() const { return fText; }
    operator const char*() const { return fText; }

    /// The buffer, with room for `kMaxLength` characters and the terminator.
    char* data() { return fText; }

    size_t length() const { return std::strlen(fText); }
    bool empty() const { return fText[0] == 0; }
    void clear() {
        fText[0] = 0;
        fCut = false;
    }

    /// Whether characters were lost because the text did not fit: a path that was cut names
    /// another file.
    bool isCut() const { return fCut; }

    /// Takes `text` up to its terminator, but at most `limit` characters of it. Only a text that
    /// is longer than the value holds counts as cut.
    void assign(const char* text, size_t limit = SIZE_MAX);

    void append(const char* text);

    /// Puts `sourceLength` characters behind the first `length` characters of `buffer`, as far as
    /// they fit in `kMaxLength`, and a terminator behind them. Answers the new length.
    static uint8_t ConcatStrings(char* buffer, size_t length, const char* source,
                                 size_t sourceLength);

    /// Orders two terminated texts by their unsigned bytes. A text whose length is given as 0
    /// counts as empty and is not looked at.
    static int CompareStrings(const char* first, size_t firstLength, const char* second,
                              size_t secondLength);

    bool operator==(const CKivString& other) const { return *this == other.fText; }
    bool operator==(const char* text) const { return std::strcmp(fText, text) == 0; }

private:
    char fText[256] = {};
    bool fCut = false;
};

/// A UTF-16 text of at most 255 units, held in place. Longer texts are cut, and the value
/// remembers that. The text starts at the first unit of the value and ends with a zero unit.
class CKivUnicode {
public:
    static constexpr size_t kMaxLength = 255;

    constexpr CKivUnicode() = default;

    /// A null text counts as empty.
    CKivUnicode(const char16_t* text) { assign(text); }

    /// Each byte becomes the unit of the same value.
    explicit CKivUnicode(const char* text);
    explicit CKivUnicode(const CKivString& text) : CKivUnicode(text.c_str()) {
        fCut = fCut || text.isCut();
    }

    const char16_t* c_str() const { return fText; }

    /// The buffer, with room for `kMaxLength` units and the terminator.
    char16_t* data() { return fText; }

    size_t length() const { return Length(fText); }
    bool empty() const { return fText[0] == 0; }
    void clear() {
        fText[0] = 0;
        fCut = false;
    }

    /// Whether units were lost because the text did not fit.
    bool isCut() const { return fCut; }

    /// Takes `text` up to its terminator, but at most `limit` units of it. Only a text that is
    /// longer than the value holds counts as cut.
    void assign(const char16_t* text, size_t limit = SIZE_MAX);

    void append(const char16_t* text);

    /// The low byte of each unit. The answer stays valid during the next seven such conversions.
    operator const char*() const;

    /// The number of units in front of the terminator, counting no further than `limit`.
    static size_t Length(const char16_t* text, size_t limit = SIZE_MAX);

    /// Orders two terminated texts by their units. A text whose length is given as 0 counts as
    /// empty and is not looked at.
    static int CompareStrings(const char16_t* first, size_t firstLength, const char16_t* second,
                              size_t secondLength);

    bool operator==(const CKivUnicode& other) const { return *this == other.fText; }
    bool operator==(const char16_t* text) const {
        return CompareStrings(fText, length(), text, Length(text)) == 0;
    }

private:
    char16_t fText[256] = {};
    bool fCut = false;
};
