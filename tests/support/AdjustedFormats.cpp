/*
 * Lets a callback change each format handed out for output after the base class has chosen it;
 * formats for input pass through untouched.
 */
#include "tests/support/AdjustedFormats.h"

AdjustedFormats::AdjustedFormats(void (*adjust)(CKivFormat&), uint32_t userFormat)
    : CKivFormatMgr(1, userFormat), fAdjust(adjust) {}

CKivFormat* AdjustedFormats::getFormat(CKivStream* stream, bool forOutput, uint32_t kivFormat,
                                       uint32_t userFormat) {
    CKivFormat* format = CKivFormatMgr::getFormat(stream, forOutput, kivFormat, userFormat);
    if (forOutput) fAdjust(*format);
    return format;
}
