/*
 * Gives blobs the behaviour of zero-terminated text, in single bytes or UTF-16 units. Setting,
 * comparing and viewing text are templates shared by both kinds, and the operators and methods
 * below them are thin wrappers. A stored text counts its terminator in the blob's length, while an
 * empty text has length zero and no bytes. Reading stops at the first terminator or at the end of
 * the blob, whichever comes first. Widened copies live in a small ring of buffers that is emptied
 * at shutdown.
 */
#include "kiv/storage/BlobString.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "kiv/objectmodel/Failure.h"
#include "module/StaticInit.h"

namespace {

/// Ready before any code runs and never destroyed; an empty blob holds nothing.
template <class Text>
union EmptyText {
    // Being constexpr, it lets the globals below be initialized at compile time, so static
    // initializers elsewhere can already use them.
    constexpr EmptyText() : value(nullptr, false) {}
    // A union does not destroy its members by itself, so the text stays usable during shutdown.
    ~EmptyText() {}  // NOLINT(modernize-use-equals-default): the default would be deleted

    Text value;
};

constinit EmptyText<EKivString> gEmptyString;
constinit EmptyText<EKivUnicode> gEmptyUnicode;

/// The buffers of the latest conversions to UTF-16.
constexpr size_t kWidenedCount = 8;
constinit char* gWidened[kWidenedCount] = {};
constinit size_t gNextWidened = 0;

template <class Unit>
using View = std::basic_string_view<Unit>;

// Treats null as empty text, which also holds for setting and comparing.
template <class Unit>
View<Unit> ViewOf(const Unit* text) {
    return text != nullptr ? View<Unit>(text) : View<Unit>();
}

/// The text up to its terminator, which bytes from a damaged file may lack.
template <class Text, class Unit = typename Text::Unit>
View<Unit> Contents(const Text& text) {
    const void* bytes = text.getBlob();
    if (bytes == nullptr) return {};
    // The division drops an incomplete last unit: 7 bytes make three UTF-16 units. If no
    // terminator is found, substr keeps the whole view.
    const View<Unit> all(static_cast<const Unit*>(bytes),
                         static_cast<size_t>(text.getLength()) / sizeof(Unit));
    return all.substr(0, all.find(Unit{}));
}

/// The length of the blob that holds a text of so many units.
template <class Unit>
int32_t BlobLength(size_t unitCount) {
    // The limit leaves room for the terminator and keeps the product within int32_t. Three UTF-16
    // units give (3 + 1) * 2 = 8 bytes, and none give 0.
    KivRequire(unitCount < INT32_MAX / sizeof(Unit));
    return unitCount > 0 ? static_cast<int32_t>((unitCount + 1) * sizeof(Unit)) : 0;
}

template <class Text>
void SetText(Text& blob, const typename Text::Unit* text) {
    blob.createBlob(static_cast<const char*>(static_cast<const void*>(text)),
                    BlobLength<typename Text::Unit>(ViewOf(text).size()));
}

template <class Text>
std::weak_ordering Compare(const Text& first, const Text& second) {
    // An empty blob sorts before one with bytes, and this is settled without loading either.
    if (first.getLength() == 0 || second.getLength() == 0) {
        return first.getLength() <=> second.getLength();
    }
    // The views point into the buffers, so both blobs must stay busy until the comparison is done.
    const CKivBlobBusyFocus firstBusy(&first);
    const CKivBlobBusyFocus secondBusy(&second);
    return Contents(first).compare(Contents(second)) <=> 0;
}

// Checks the length before it asks for the bytes. The single-byte text "ab" matches a blob of
// exactly 3 bytes, and an empty blob matches both null and "".
template <class Text, class Unit = typename Text::Unit>
bool Holds(const Text& blob, const Unit* text) {
    const View<Unit> wanted = ViewOf(text);
    if (blob.getLength() == 0) return wanted.empty();
    if (static_cast<size_t>(blob.getLength()) != (wanted.size() + 1) * sizeof(Unit)) return false;
    return Contents(blob) == wanted;
}

// Lengths are in bytes, and the returned one leaves out the terminator that is added. With units
// of 2, inputs of 5 and 2 bytes count as 4 and 2, so length becomes 6 and 8 bytes are allocated.
// Negative lengths count as zero. If nothing remains the result is null; otherwise the caller owns
// the buffer.
char* Concat(const void* first, int32_t firstLength, const void* second, int32_t secondLength,
             int32_t unitSize, int32_t& length) {
    const auto wholeUnits = [unitSize](int32_t bytes) {
        return std::max(bytes - bytes % unitSize, 0);
    };
    firstLength = wholeUnits(firstLength);
    secondLength = wholeUnits(secondLength);
    // Summed in 64 bits, because two valid lengths can together exceed int32_t.
    if (int64_t{firstLength} + secondLength + unitSize > INT32_MAX) KivFail(kKivOutOfMemoryMessage);

    length = firstLength + secondLength;
    if (length == 0) return nullptr;
    char* joined = EKivBlob::Allocate(length + unitSize);
    char* end = std::copy_n(static_cast<const char*>(first), firstLength, joined);
    end = std::copy_n(static_cast<const char*>(second), secondLength, end);
    std::fill_n(end, unitSize, 0);
    return joined;
}

}  // namespace

constinit const EKivString& kKivEmptyBlobString = gEmptyString.value;
constinit const EKivUnicode& kKivEmptyBlobUnicode = gEmptyUnicode.value;

// Acts at shutdown alone. Clearing each slot as it is freed makes a repeated call harmless.
void BlobStringFileStaticInit(int startUp, int priority) {
    if (!KivIsShutdown(startUp, priority)) return;
    for (char*& buffer : gWidened) std::free(std::exchange(buffer, nullptr));
}

// Returns an empty text instead of null when there are no bytes. The pointer is into the blob's
// buffer and lasts no longer than that does.
const char* EKivString::getText() const {
    const char* bytes = getBlob();
    return bytes != nullptr ? bytes : "";
}

const char16_t* EKivUnicode::getText() const {
    const void* bytes = getBlob();
    return bytes != nullptr ? static_cast<const char16_t*>(bytes) : u"";
}

void EKivString::setText(const char* text) {
    SetText(*this, text);
}

void EKivUnicode::setText(const char16_t* text) {
    SetText(*this, text);
}

// Each byte becomes the unit of the same value, so 0xE9 becomes U+00E9 and no UTF-8 is decoded.
// Null means that the blob has a length but its bytes could not be had. The result stays valid
// until eight further conversions of non-empty texts have come after it.
EKivString::operator const char16_t*() const {
    if (getLength() > 0 && getBlob() == nullptr) return nullptr;
    const std::string_view text = Contents(*this);
    if (text.empty()) return u"";

    char* buffer = Allocate(BlobLength<char16_t>(text.size()));
    // The new buffer exists before the old one is freed, so a failed allocation leaves the ring as
    // it was. The ninth conversion takes slot 8 % 8 = 0 and frees the first.
    std::free(std::exchange(gWidened[gNextWidened++ % kWidenedCount], buffer));
    auto* units = static_cast<char16_t*>(static_cast<void*>(buffer));
    *std::transform(text.begin(), text.end(), units,
                    [](unsigned char byte) { return char16_t{byte}; }) = 0;
    return units;
}

// Also requires equal lengths, so two blobs that differ only in bytes after the terminator are
// unequal here although <=> ranks them as equivalent.
bool operator==(const EKivString& first, const EKivString& second) {
    return first.getLength() == second.getLength() && std::is_eq(Compare(first, second));
}

bool operator==(const EKivUnicode& first, const EKivUnicode& second) {
    return first.getLength() == second.getLength() && std::is_eq(Compare(first, second));
}

bool operator==(const EKivString& first, const char* second) {
    return Holds(first, second);
}

bool operator==(const EKivUnicode& first, const char16_t* second) {
    return Holds(first, second);
}

std::weak_ordering operator<=>(const EKivString& first, const EKivString& second) {
    return Compare(first, second);
}

std::weak_ordering operator<=>(const EKivUnicode& first, const EKivUnicode& second) {
    return Compare(first, second);
}

char* KivConcatStrings(const char* first, int32_t firstLength, const char* second,
                       int32_t secondLength, int32_t& length) {
    return Concat(first, firstLength, second, secondLength, sizeof(char), length);
}

char* KivConcatUnicode(const char16_t* first, int32_t firstLength, const char16_t* second,
                       int32_t secondLength, int32_t& length) {
    return Concat(first, firstLength, second, secondLength, sizeof(char16_t), length);
}
