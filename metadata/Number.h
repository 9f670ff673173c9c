#pragma once

#include <array>

#include "kiv/metadata/TypeCodes.h"

// Booleans and numbers of any base type, converted alike on every host and in every locale.

/// Whether `type` is the boolean type, an integer type or a floating-point type.
bool KivIsNumberType(KivBaseType type);

/// Converts between two number types. False if the pair is not supported.
bool KivConvertNumber(KivBaseType sourceType, const void* source, KivBaseType destinationType,
                      void* destination);

/// Leaves the destination alone if `text` does not begin with a number. Not for booleans.
void KivScanNumber(const char* text, KivBaseType destinationType, void* destination);

/// Room for any number as text.
using KivNumberText = std::array<char, 24>;

void KivPrintNumber(KivBaseType sourceType, const void* source, KivNumberText& text);
