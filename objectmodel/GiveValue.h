#pragma once

#include <cstring>

#include "kiv/metadata/Convert.h"

/// Hands out a value in the type asked for. The two 32-bit integer types pass for each other.
template <class Value>
bool KivGiveValue(KivBaseType ownType, const Value& value, KivBaseType wantedType, void* out) {
    const auto isWord = [](KivBaseType type) {
        return type == kKivLongType || type == kKivULongType;
    };
    if (wantedType != ownType && !(isWord(ownType) && isWord(wantedType))) {
        return CKivType::Convert(ownType, &value, wantedType, out);
    }
    std::memcpy(out, &value, sizeof(Value));
    return true;
}
