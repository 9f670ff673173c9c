/*
 * Describes an object's image as a list of fixed-width fields and copies them to and from a
 * packed, little-endian form. Fields are stored in the order of the `add` calls without gaps, so
 * `encode` and `decode` need the same sequence, and the stored buffer must hold the sum of the
 * widths.
 */
#include "kiv/metadata/PlainLayout.h"

#include <algorithm>
#include <cstring>

#include "kiv/storage/ByteOrder.h"

namespace {

bool IsNumberWidth(int32_t width) {
    return width == 2 || width == 4 || width == 8;
}

// `memcpy` allows for a field that is not aligned for its type. Only the bit pattern counts, so
// signed and floating-point fields pass through unsigned types unharmed.
template <class Number>
void StoreNumber(const std::byte* field, std::byte* out) {
    Number value;
    std::memcpy(&value, field, sizeof value);
    KivStoreLittle(out, value);
}

template <class Number>
void LoadNumber(const std::byte* stored, std::byte* field) {
    const auto value = KivLoadLittle<Number>(stored);
    std::memcpy(field, &value, sizeof value);
}

}  // namespace

// A refused field leaves the layout unchanged. Numbers must be 2, 4 or 8 bytes wide, because
// `encode` and `decode` treat any other width as 8.
bool CKivPlainLayout::add(const Field& field) {
    if (fCount == kMaxFields || field.width <= 0 ||
        (!field.isText && !IsNumberWidth(field.width))) {
        return false;
    }
    fFields[static_cast<size_t>(fCount++)] = field;
    fWidth += field.width;
    return true;
}

void CKivPlainLayout::encode(const std::byte* image, std::byte* out) const {
    for (int32_t index = 0; index < fCount; ++index) {
        const Field& field = fFields[static_cast<size_t>(index)];
        const std::byte* const source = image + field.offset;
        const auto width = static_cast<size_t>(field.width);
        if (field.isText) {
            // Whatever lies behind the terminator stays out of the file.
            const void* const end = std::memchr(source, 0, width);
            // With a width of 8, "abc" is stored as three characters and five zeros. A text that
            // fills its width has no terminator and is stored whole.
            const size_t used =
                end != nullptr ? static_cast<size_t>(static_cast<const std::byte*>(end) - source)
                               : width;
            std::copy_n(source, used, out);
            std::fill(out + used, out + width, std::byte{0});
        } else if (width == 2) {
            StoreNumber<uint16_t>(source, out);
        } else if (width == 4) {
            StoreNumber<uint32_t>(source, out);
        } else {
            StoreNumber<uint64_t>(source, out);
        }
        out += width;
    }
}

void CKivPlainLayout::decode(const std::byte* stored, std::byte* image) const {
    for (int32_t index = 0; index < fCount; ++index) {
        const Field& field = fFields[static_cast<size_t>(index)];
        std::byte* const target = image + field.offset;
        const auto width = static_cast<size_t>(field.width);
        if (field.isText) {
            // The full width is copied, so the zeros written by `encode` also clear old text in
            // the image.
            std::copy_n(stored, width, target);
        } else if (width == 2) {
            LoadNumber<uint16_t>(stored, target);
        } else if (width == 4) {
            LoadNumber<uint32_t>(stored, target);
        } else {
            LoadNumber<uint64_t>(stored, target);
        }
        stored += width;
    }
}
