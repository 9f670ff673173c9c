#pragma once

#include "kiv/metadata/TypeCodes.h"

class CKivString;

// The names of type codes and tags, for messages. Each function replaces the text of `out`.

/// "kKivLongType", or "kKivUnknownType".
void KivType2String(KivBaseType type, CKivString& out);

/// "Long", or "Unknown " with its blank.
void KivBaseType2String(KivBaseType type, CKivString& out);

/// "kKivClassIDDataType", or "kKivUnknownDataType".
void KivDataType2String(KivDataType dataType, CKivString& out);

/// "pKivMarkType" for a typed tag without characters; "pKivUnknownTag" for every other tag.
void KivTag2String(KivTag tag, CKivString& out);

/// A four-character code up to its first blank, or in hexadecimal if a byte is not printable.
void KivTag2AsciiString(KivTag tag, CKivString& out);
