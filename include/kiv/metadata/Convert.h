#pragma once

#include "kiv/metadata/TypeCodes.h"

class CKivType {
public:
    /// Converts a value from one base type to another, alike on every host and in every locale.
    /// False, with the destination untouched, if the pair is not supported.
    ///
    /// - Integers are cut to the destination's width. Floating-point values are truncated and
    ///   saturate at 32 bits. A wide integer gives no 32-bit integer, nor is it made from floats.
    /// - Text that is no number leaves a number as it was, yet answers true. Only "TRUE", "true",
    ///   "T", "t" and "1" are true. Null text is empty.
    /// - UTF-16 is narrowed to its low bytes. Text in place is written whole: the caller provides
    ///   the room.
    /// - A pointer that comes out points into the source, and lives no longer than it does.
    /// - A blob is UTF-16 text if its length is even and it ends in two zero bytes, and otherwise
    ///   8-bit text.
    static bool Convert(KivBaseType sourceType, const void* source, KivBaseType destinationType,
                        void* destination);
};
