/*
 * Converts a value of one base type into another, through untyped source and destination
 * addresses. `CKivType::Convert` selects a helper by the destination type; the helper then decides
 * whether the source type suits it and returns false if not. Text sources are read through
 * `CKivSourceText` on their way to numbers and to other text. A `kKivBlobType` value is passed as
 * the address of a pointer to the blob, while the two blob text types are passed as the blob
 * itself.
 */
#include "kiv/metadata/Convert.h"

#include <string>

#include "kiv/metadata/Order.h"
#include "kiv/metadata/TypeTraits.h"
#include "kiv/objectmodel/IDSwizzler.h"
#include "kiv/storage/Blob.h"
#include "kiv/storage/String.h"
#include "metadata/Number.h"
#include "metadata/SourceText.h"
#include "metadata/Unaligned.h"

namespace {

/// The pointer at an address that may itself be null.
template <class Target>
const Target* HeldPointer(const void* source) {
    return source != nullptr ? KivTake<const Target*>(source) : nullptr;
}

bool IsTrueWord(const CKivSourceText& text) {
    // A text that equals none of these, such as "yes", is false and not an error.
    for (const char* word : {"TRUE", "true", "T", "t", "1"}) {
        if (text.equals(word)) return true;
    }
    return false;
}

bool TextToNumber(KivBaseType sourceType, const void* source, KivBaseType type, void* destination) {
    if (!CKivSourceText::Accepts(sourceType) || sourceType == kKivBlobType) return false;
    if (sourceType == kKivBlobUnicodeType && type == kKivShortType) return false;

    const CKivSourceText text(sourceType, source);
    if (type == kKivBooleanType) {
        KivPut<uint8_t>(destination, IsTrueWord(text) ? 1 : 0);
    } else {
        // The string's own terminator ends the text for the scanner, as `copyTo` is given room for
        // the characters alone.
        std::string narrow(text.length(), '\0');
        text.copyTo(narrow.data());
        KivScanNumber(narrow.c_str(), type, destination);
    }
    // True says that the types fit; what the scanner made of the text is not reported.
    return true;
}

bool ToNumber(KivBaseType sourceType, const void* source, KivBaseType type, void* destination) {
    if (KivIsNumberType(sourceType)) return KivConvertNumber(sourceType, source, type, destination);
    if (sourceType == kKivPointerType && type == kKivBooleanType) {
        KivPut<uint8_t>(destination, HeldPointer<void>(source) != nullptr ? 1 : 0);
        return true;
    }
    if (sourceType == kKivOrderType && type == kKivLongType) {
        // Only the first tag survives, so an order of several tags cannot be rebuilt by `ToOrder`.
        KivPut(destination, static_cast<const CKivOrder*>(source)->getFirstTag());
        return true;
    }
    return TextToNumber(sourceType, source, type, destination);
}

bool ToText(KivBaseType sourceType, const void* source, KivBaseType type, void* destination) {
    if (!CKivSourceText::Converts(sourceType, type)) return false;
    // These results are held to `CKivString::kMaxLength`. For the others there is no limit, so a
    // caller's character buffer must have room for the full text and its terminator.
    const bool isCut = type == kKivNativeStringType ||
                       (type == kKivStringType && sourceType == kKivBlobStringType);
    const CKivSourceText text(sourceType, source, isCut ? CKivString::kMaxLength : SIZE_MAX);
    if (type == kKivStringType || type == kKivNativeStringType) {
        text.copyTerminatedTo(static_cast<char*>(destination));
    } else if (type == kKivUnicodeType) {
        text.copyTerminatedTo(static_cast<char16_t*>(destination));
    } else {
        text.copyToBlob(type, *static_cast<EKivBlob*>(destination));
    }
    return true;
}

/// Whether a pointer of `type` may be made to point at a source of `sourceType`. 8-bit text is
/// never handed out as UTF-16, since its reader would run past the terminator.
bool CanPointAt(KivBaseType sourceType, const void* source, KivBaseType type) {
    switch (sourceType) {
        case kKivPointerType:
        case kKivUnicodeType:
        case kKivUnicodePtrType:
            return true;
        case kKivStringType:
        case kKivStringPtrType:
        case kKivNativeStringType:
        case kKivBlobStringType:
            return type != kKivUnicodePtrType;
        case kKivBlobUnicodeType:
            return type == kKivStringPtrType;
        case kKivBlobType: {
            // A blob's bytes count as UTF-16 only if they look like it; a null or empty blob
            // passes because `AddressOfValue` then yields null and there is nothing to read.
            const auto* blob = HeldPointer<EKivBlob>(source);
            return type != kKivUnicodePtrType || blob == nullptr || blob->getLength() == 0 ||
                   KivLooksLikeUnicode(*blob);
        }
        default:
            // A number can be reached only by an untyped pointer, which gets the address of the
            // number itself.
            return type == kKivPointerType && KivIsNumberType(sourceType);
    }
}

const void* BytesOr(const EKivBlob* blob, const void* empty) {
    // A text blob without bytes still yields a terminated empty text, while a plain blob passes
    // null as `empty` and yields null.
    return blob != nullptr && blob->getLength() > 0 ? blob->getBlob() : empty;
}

const void* AddressOfValue(KivBaseType sourceType, const void* source) {
    switch (sourceType) {
        case kKivPointerType:
        case kKivStringPtrType:
        case kKivUnicodePtrType:
            return HeldPointer<void>(source);
        case kKivBlobStringType:
            return BytesOr(static_cast<const EKivBlob*>(source), kKivEmptyString);
        case kKivBlobUnicodeType:
            return BytesOr(static_cast<const EKivBlob*>(source), kKivEmptyUnicode);
        case kKivBlobType:
            return BytesOr(HeldPointer<EKivBlob>(source), nullptr);
        default:
            // The source is the value itself here, so the result points at the caller's storage
            // and lasts no longer than it does.
            return source;
    }
}

bool ToPointer(KivBaseType sourceType, const void* source, KivBaseType type, void* destination) {
    if (!CanPointAt(sourceType, source, type)) return false;
    KivPutPointer(destination, AddressOfValue(sourceType, source));
    return true;
}

template <class Char>
void CopyTextToBlob(const void* text, EKivBlob& blob) {
    // A null text counts as converted but leaves the blob as it was.
    if (text == nullptr) return;
    const size_t length = KivTextLength(static_cast<const Char*>(text), SIZE_MAX);
    // Keeps the size in bytes within int32_t. For char16_t the length must be below 1073741823, so
    // the largest, 1073741822, takes (1073741822 + 1) * 2 = 2147483646 bytes.
    KivRequire(length < INT32_MAX / sizeof(Char));
    blob.createBlob(static_cast<const char*>(text),
                    static_cast<int32_t>((length + 1) * sizeof(Char)));
}

bool ToBlob(KivBaseType sourceType, const void* source, void* destination) {
    // Deferred, so an unsupported source type returns false without `destination` being read.
    const auto blob = [destination]() -> EKivBlob& { return *KivTake<EKivBlob*>(destination); };
    switch (sourceType) {
        case kKivStringType:
        case kKivStringPtrType:
            CopyTextToBlob<char>(AddressOfValue(sourceType, source), blob());
            return true;
        case kKivUnicodeType:
        case kKivUnicodePtrType:
            CopyTextToBlob<char16_t>(AddressOfValue(sourceType, source), blob());
            return true;
        case kKivBlobStringType:
        case kKivBlobUnicodeType:
            if (source != nullptr) blob().update(static_cast<const EKivBlob*>(source));
            return true;
        case kKivBlobType:
            if (const auto* other = HeldPointer<EKivBlob>(source)) blob().update(other);
            return true;
        default:
            return false;
    }
}

bool ToSwizzler(const void* idSwizzler, void* destination) {
    CKivPersist* referent = static_cast<const CKivIDSwizzler*>(idSwizzler)->get();
    static_cast<CKivSwizzler*>(destination)->assign(referent);
    return true;
}

bool ToIDSwizzler(const void* swizzler, void* destination) {
    auto* object = KivTake<CKivRefCnt*>(swizzler);
    auto* persistent = dynamic_cast<CKivPersist*>(object);
    // A null object is accepted and stored as a null reference; only an object that is not
    // persistent is refused.
    if (object != nullptr && persistent == nullptr) return false;
    auto& reference = *static_cast<CKivIDSwizzler*>(destination);
    reference.store(0, persistent);
    reference.setOwner(nullptr);
    return true;
}

bool ToOrder(const void* tag, void* destination) {
    *static_cast<CKivOrder*>(destination) = {KivTake<KivTag>(tag)};
    return true;
}

}  // namespace

bool CKivType::Convert(KivBaseType sourceType, const void* source, KivBaseType destinationType,
                       void* destination) {
    switch (destinationType) {
        case kKivPointerType:
        case kKivStringPtrType:
        case kKivUnicodePtrType:
            return ToPointer(sourceType, source, destinationType, destination);
        case kKivStringType:
        case kKivNativeStringType:
        case kKivUnicodeType:
        case kKivBlobStringType:
        case kKivBlobUnicodeType:
            return ToText(sourceType, source, destinationType, destination);
        case kKivBlobType:
            return ToBlob(sourceType, source, destination);
        case kKivSwizzlerType:
            return sourceType == kKivIDSwizzlerType && ToSwizzler(source, destination);
        case kKivIDSwizzlerType:
            return sourceType == kKivSwizzlerType && ToIDSwizzler(source, destination);
        case kKivOrderType:
            return sourceType == kKivLongType && ToOrder(source, destination);
        default:
            // A type not listed above and not a number has no conversion, and fails without a look
            // at the source.
            return KivIsNumberType(destinationType) &&
                   ToNumber(sourceType, source, destinationType, destination);
    }
}
