/*
 * Converts, scans and prints numbers by way of two carrier types, `int64_t` for booleans and
 * integers and `double` for floating-point types. The Take functions widen a source into its
 * carrier, the Convert functions decide whether the pair is supported and how to narrow, and the
 * Put functions write the destination's width. The type codes must be number types, since the
 * fallback branches treat an unlisted one as a long long source or a 32-bit destination. Scanning
 * with the C library runs under a temporary "C" locale, so the decimal point does not depend on
 * the host's settings.
 */
#include "metadata/Number.h"

#include <locale.h>  // NOLINT(modernize-deprecated-headers): uselocale is POSIX

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "kiv/metadata/LongLong.h"
#include "kiv/objectmodel/Failure.h"
#include "metadata/Unaligned.h"

namespace {

/// Makes the C library read numbers the standard way for the length of a scope.
class StandardLocaleFocus {
public:
    // `uselocale` affects the calling thread only, so other threads keep their locale while the
    // scope lasts.
    StandardLocaleFocus() : fStandard(newlocale(LC_ALL_MASK, "C", locale_t{})) {
        if (fStandard == locale_t{}) KivFail(kKivOutOfMemoryMessage);
        fSaved = uselocale(fStandard);
    }
    // A copy would free the same locale twice.
    StandardLocaleFocus(const StandardLocaleFocus&) = delete;
    StandardLocaleFocus& operator=(const StandardLocaleFocus&) = delete;
    ~StandardLocaleFocus() {
        // The saved locale has to be back in place before the other is freed, as a locale still in
        // use must not be freed.
        uselocale(fSaved);
        freelocale(fStandard);
    }

private:
    locale_t fStandard;
    locale_t fSaved{};
};

bool IsFloating(KivBaseType type) {
    return type == kKivFloatType || type == kKivDoubleType || type == kKivLongDoubleType;
}

// Any nonzero boolean byte counts as 1. Unsigned types are widened without a sign, so a 32-bit
// 3000000000 stays positive here.
int64_t TakeInteger(KivBaseType type, const void* source) {
    switch (type) {
        case kKivBooleanType:
            return KivTake<uint8_t>(source) != 0 ? 1 : 0;
        case kKivUShortType:
            return KivTake<uint16_t>(source);
        case kKivShortType:
            return KivTake<int16_t>(source);
        case kKivULongType:
            return KivTake<uint32_t>(source);
        case kKivLongType:
            return KivTake<int32_t>(source);
        default:
            return static_cast<int64_t>(KivTake<EKivLongLong>(source).getNumber());
    }
}

double TakeFloating(KivBaseType type, const void* source) {
    if (type == kKivFloatType) return KivTake<float>(source);
    if (type == kKivDoubleType) return KivTake<double>(source);
    return static_cast<double>(KivTake<long double>(source));
}

/// Keeps as many low bits as the type has.
void PutInteger(KivBaseType type, void* destination, int64_t value) {
    if (type == kKivUShortType || type == kKivShortType) {
        KivPut(destination, static_cast<uint16_t>(value));
    } else {
        KivPut(destination, static_cast<uint32_t>(value));
    }
}

void PutFloating(KivBaseType type, void* destination, double value) {
    if (type == kKivFloatType) {
        KivPut(destination, static_cast<float>(value));
    } else if (type == kKivDoubleType) {
        KivPut(destination, value);
    } else {
        KivPut(destination, static_cast<long double>(value));
    }
}

// The clamp keeps the cast to an integer defined for huge values and infinities: 5e9 becomes
// 4294967295 for an unsigned 32-bit type and 2147483647 for the others. The lower bound is
// negative even for unsigned types, so -1.0 later wraps to 4294967295. NaN has no order and needs
// its own case ahead of the clamp.
int64_t Truncate(double value, KivBaseType integerType) {
    if (std::isnan(value)) return INT32_MIN;
    const double highest = integerType == kKivULongType ? double{UINT32_MAX} : double{INT32_MAX};
    return static_cast<int64_t>(std::clamp(value, double{INT32_MIN}, highest));
}

bool ConvertFloating(double value, KivBaseType type, void* destination) {
    // The pair is refused before anything is written.
    if (type == kKivLongLongType) return false;
    if (type == kKivBooleanType) {
        KivPut<uint8_t>(destination, value != 0.0 ? 1 : 0);
    } else if (IsFloating(type)) {
        PutFloating(type, destination, value);
    } else {
        PutInteger(type, destination, Truncate(value, type));
    }
    return true;
}

bool ConvertInteger(int64_t value, bool isWide, KivBaseType type, void* destination) {
    if (type == kKivBooleanType || IsFloating(type)) {
        // Going through `double` may round a large number but never turns a nonzero one into 0.0,
        // so the boolean result stays exact.
        return ConvertFloating(static_cast<double>(value), type, destination);
    }
    // An unsigned 32-bit 3000000000 thus arrives as 3000000000 - 2^32 = -1294967296.
    if (type == kKivLongLongType) {
        // Every narrower integer counts as signed here, an unsigned one from 2^31 up too.
        const int64_t number = isWide ? value : static_cast<int32_t>(value);
        KivPut(destination, EKivLongLong::FromNumber(static_cast<uint64_t>(number)));
        return true;
    }
    // A wide source is refused for 32-bit types, while 16-bit types accept it and keep its low 16
    // bits.
    if (isWide && (type == kKivLongType || type == kKivULongType)) return false;
    PutInteger(type, destination, value);
    return true;
}

/// Saturates at 32 bits, whatever the width of the host's `long`. A negative number that is to be
/// unsigned wraps, as long as its magnitude fits.
void ScanInteger(const char* text, KivBaseType type, void* destination) {
    char* end = nullptr;
    int64_t value = std::strtoll(text, &end, 10);
    // Without a single digit `strtoll` leaves `end` at the start, and the destination keeps its
    // value.
    if (end == text) return;
    if (type == kKivShortType || type == kKivLongType) {
        value = std::clamp<int64_t>(value, INT32_MIN, INT32_MAX);
    } else if (value > int64_t{UINT32_MAX} || value < -int64_t{UINT32_MAX}) {
        value = UINT32_MAX;
    }
    // The limits above are those of 32 bits even for 16-bit types, which then keep the low half:
    // "70000" gives 4464, and "3000000000" for a signed short saturates to 0x7FFFFFFF and ends as
    // -1. For an unsigned 32-bit type "-1" gives 4294967295.
    PutInteger(type, destination, value);
}

void ScanFloating(const char* text, KivBaseType type, void* destination) {
    char* end = nullptr;
    // `strtof` rounds once, directly to `float`; parsing as `double` first could round twice.
    const double value = type == kKivFloatType ? std::strtof(text, &end) : std::strtod(text, &end);
    if (end != text) PutFloating(type, destination, value);
}

}  // namespace

bool KivIsNumberType(KivBaseType type) {
    switch (type) {
        case kKivBooleanType:
        case kKivUShortType:
        case kKivShortType:
        case kKivULongType:
        case kKivLongType:
        case kKivLongLongType:
            return true;
        default:
            return IsFloating(type);
    }
}

bool KivConvertNumber(KivBaseType sourceType, const void* source, KivBaseType destinationType,
                      void* destination) {
    if (IsFloating(sourceType)) {
        return ConvertFloating(TakeFloating(sourceType, source), destinationType, destination);
    }
    return ConvertInteger(TakeInteger(sourceType, source), sourceType == kKivLongLongType,
                          destinationType, destination);
}

void KivScanNumber(const char* text, KivBaseType destinationType, void* destination) {
    if (destinationType == kKivLongLongType) {
        EKivLongLong value;
        value.set(text);
        KivPut(destination, value);
        return;
    }
    const StandardLocaleFocus standardLocale;
    if (IsFloating(destinationType)) {
        ScanFloating(text, destinationType, destination);
    } else {
        ScanInteger(text, destinationType, destination);
    }
}

void KivPrintNumber(KivBaseType sourceType, const void* source, KivNumberText& text) {
    constexpr int kDigitsAfterPoint = 6;
    text = {};
    // `to_chars` writes no terminator. Keeping the last element out of its range leaves at least
    // one of the zeros set above behind the text.
    char* const last = &text.back();
    if (sourceType == kKivBooleanType) {
        text =
            TakeInteger(sourceType, source) != 0 ? KivNumberText{"TRUE"} : KivNumberText{"FALSE"};
    } else if (sourceType == kKivLongLongType) {
        KivTake<EKivLongLong>(source).get(text.data());
    } else if (IsFloating(sourceType)) {
        // Six digits follow the point, so 1.5 prints as 1.500000e+00.
        std::to_chars(text.data(), last, TakeFloating(sourceType, source),
                      std::chars_format::scientific, kDigitsAfterPoint);
    } else {
        std::to_chars(text.data(), last, TakeInteger(sourceType, source));
    }
}
