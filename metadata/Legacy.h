#pragma once

#include "kiv/objectmodel/Format.h"

/// Whether a stream's format is from before 0x600. A stream that was given none is current.
inline bool KivIsLegacy(const CKivFormat* format) {
    return format != nullptr && format->isLegacy();
}
