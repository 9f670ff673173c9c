#pragma once

#include <cstdint>

#include "kiv/objectmodel/Format.h"

/// While it lives, databases are written in a format that `adjust` makes of the usual one, so
/// that a test can write files of another layout than the engine's own.
class AdjustedFormats : public CKivFormatMgr {
public:
    explicit AdjustedFormats(void (*adjust)(CKivFormat&), uint32_t userFormat = 0);

    CKivFormat* getFormat(CKivStream* stream, bool forOutput, uint32_t kivFormat,
                          uint32_t userFormat) override;

private:
    void (*fAdjust)(CKivFormat&);
};
