#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

/// The layout of a record whose fields all go to a container stream as their own bytes: numbers
/// least significant byte first, and 8-bit texts of a fixed width, with zeros behind their end.
/// Such records, as the entries of most index leaves are, move as one run of bytes rather than
/// through a call for each field.
class CKivPlainLayout {
public:
    /// A field at `offset` in the image, `width` bytes long in memory and in the file.
    struct Field {
        int32_t offset;
        int32_t width;
        bool isText;
    };

    /// Records of more fields are moved field by field.
    static constexpr int32_t kMaxFields = 8;

    /// Adds the next field in stored order. False if the layout is full, or `width` is that of
    /// no number.
    bool add(const Field& field);

    /// The stored length of a record.
    int32_t getWidth() const { return fWidth; }

    /// Stores the record at `image` into `getWidth()` bytes at `out`.
    void encode(const std::byte* image, std::byte* out) const;

    /// Fills the fields of the record at `image` from the `getWidth()` stored bytes at `stored`.
    void decode(const std::byte* stored, std::byte* image) const;

private:
    std::array<Field, kMaxFields> fFields{};
    int32_t fCount = 0;
    int32_t fWidth = 0;
};
