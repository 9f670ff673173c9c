/*
 * Handles a 64-bit number kept as two 32-bit words. Text and arithmetic go through getNumber and
 * FromNumber, so only the stream methods deal with the words singly. Filter streams take the
 * number whole, while other streams take the low word first and the high word only from version 5
 * on.
 */
#include "kiv/metadata/LongLong.h"

#include <charconv>

#include "kiv/metadata/TypeCodes.h"
#include "kiv/storage/Stream.h"

namespace {

constexpr KivTag kLowWordTag = KivFourCharCode("low ");
constexpr KivTag kHighWordTag = KivFourCharCode("high");
constexpr int16_t kFirstVersionWithHighWord = 5;

}  // namespace

// `text` must have room for kTextSize characters. to_chars writes no closing zero, so one place is
// held back for it.
void EKivLongLong::get(char* text) const {
    *std::to_chars(text, text + kTextSize - 1, getNumber()).ptr = '\0';
}

void EKivLongLong::set(const char* text) {
    uint64_t number = 0;
    for (; *text != '\0'; ++text) {
        // The signed char gives the same value whether plain char is signed or not. "47" goes from
        // 4 to 4 * 10 + 7, and an empty text gives 0.
        number = number * 10 + static_cast<uint64_t>(static_cast<signed char>(*text) - '0');
    }
    *this = FromNumber(number);
}

// Returns the digit cut off, so repeated calls yield the digits from the right: 472 gives 2 and
// leaves 47.
int16_t EKivLongLong::divideByTen() {
    const uint64_t number = getNumber();
    *this = FromNumber(number / 10);
    return static_cast<int16_t>(number % 10);
}

void EKivLongLong::multiplyByTen() {
    *this = FromNumber(getNumber() * 10);
}

void EKivLongLong::readObject(CKivStream* stream, int16_t version, KivTag tag) {
    if (stream->isFilterStream()) {
        *this = stream->readLongLong(tag);
        return;
    }
    fLow = stream->readULong(kLowWordTag);
    // For an earlier version fHigh keeps the value it had, as there is no second word to read.
    if (version >= kFirstVersionWithHighWord) fHigh = stream->readULong(kHighWordTag);
}

void EKivLongLong::writeObject(CKivStream* stream, int16_t version, KivTag tag) const {
    if (stream->isFilterStream()) {
        stream->writeLongLong(*this, tag);
        return;
    }
    stream->writeULong(fLow, kLowWordTag);
    if (version >= kFirstVersionWithHighWord) stream->writeULong(fHigh, kHighWordTag);
}
