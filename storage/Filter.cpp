#include "kiv/storage/Filter.h"

#include "kiv/objectmodel/Focus.h"
#include "kiv/objectmodel/Format.h"
#include "kiv/objectmodel/Recyclable.h"
#include "kiv/storage/FileStream.h"

namespace {

constexpr int kNibbleBits = 4;
constexpr unsigned kNibbleMask = 0xF;

char LetterOf(unsigned nibble) {
    return static_cast<char>('A' + nibble);
}

unsigned NibbleOf(char letter) {
    KivRequire(letter >= LetterOf(0) && letter <= LetterOf(kNibbleMask));
    return static_cast<unsigned>(letter - LetterOf(0));
}

}  // namespace

CKivFilter::CKivFilter(CKivStream* inner) : fInner(inner) {
    KivRequire(inner != nullptr);
}

CKivFilter::CKivFilter(const CKivString* path) {
    auto file = std::make_unique<CKivFileStream>(nullptr);
    file->setFileSpec(path);
    fInner = std::move(file);
}

CKivFilter::~CKivFilter() {
    try {
        finishContainer();
    } catch (...) {
        // The failure has printed its message.
    }
}

void CKivFilter::setFormats(uint32_t kivFormat, uint32_t userFormat) {
    CKivFormatMgr* manager = CKivFormatMgr::FFormatMgr;
    KivRequire(manager != nullptr);
    const auto makeFormat = [&](bool forOutput) {
        return std::shared_ptr<CKivFormat>(
            manager->getFormat(fInner.get(), forOutput, kivFormat, userFormat));
    };
    setOutputFormat(makeFormat(true));
    setInputFormat(makeFormat(false));
    fInner->setOutputFormat(shareOutputFormat());
    fInner->setInputFormat(shareInputFormat());
}

void CKivFilter::open(int32_t permission) {
    fState.reset();
    fReading = false;
    fInner->open(permission);
    fState.reset(fInner->getNewIOState(permission));
}

void CKivFilter::startReading() {
    if (fReading) return;
    const KivMark position = getMark();
    fReading = true;
    fState.reset(fInner->getNewIOState(kKivReadPermission));
    setMark(position);
}

int32_t CKivFilter::getTransferPermission() const {
    return fReading || fInner->isReadOnly() ? kKivReadPermission : kKivWritePermission;
}

void CKivFilter::close() {
    const TKivScopeExit closeInner([this] {
        fState.reset();
        fInner->close();
    });
    finishContainer();
}

// The cache writes whole granules, which would leave padding behind the last value.
void CKivFilter::finishContainer() {
    if (!fInner->isContainerStream() || !fInner->isOpen() || fInner->isReadOnly()) return;
    fInner->flush(false);
    fInner->setLength(fInner->getLength(), true);
}

CKivFilter::Inner::Inner(CKivStream* stream, CKivIOStateBase* state)
    : fStream(stream), fState(state) {
    if (fState != nullptr) fState->enter();
}

CKivFilter::Inner::~Inner() {
    if (fState != nullptr) fState->leave();
}

CKivFilter::Inner CKivFilter::inner() const {
    // A focus that is already on the inner stream, be it the filter's own, stays in charge.
    const CKivIOState* current = CKivIOState::FIOState;
    if (current != nullptr && current->getStream() == fInner.get()) return {fInner.get(), nullptr};

    if (!fState) fState.reset(fInner->getNewIOState(getTransferPermission()));
    return {fInner.get(), fState.get()};
}

void* CKivFilter::readBlob(KivMark mark, int32_t& length, bool text, KivTag tag) {
    void* bytes = inner()->readBlob(mark, length, text, tag);
    // Only a container charges its buffers. From a filter the blob that takes one does.
    if (bytes != nullptr && fInner->isContainerStream()) CKivRecyclable::FCacheUsed -= length;
    return bytes;
}

void CKivFilter::readEncodedBlob(void* buffer, int32_t byteCount, KivTag tag) {
    if (fBlobEncoding == kKivRawBlobEncoding) inner()->readChunk(buffer, byteCount, tag);
    if (fBlobEncoding == kKivLetterBlobEncoding) readASCIIBlob(buffer, byteCount, tag);
}

void CKivFilter::writeEncodedBlob(const void* bytes, int32_t byteCount, KivTag tag) {
    if (fBlobEncoding == kKivRawBlobEncoding) inner()->writeChunk(bytes, byteCount, tag);
    if (fBlobEncoding == kKivLetterBlobEncoding) writeASCIIBlob(bytes, byteCount, tag);
}

void CKivFilter::readASCIIBlob(void* buffer, int32_t byteCount, KivTag tag) {
    const Inner stream = inner();
    for (int32_t i = 0; i < byteCount; ++i) {
        const unsigned high = NibbleOf(stream->readChar(tag));
        const unsigned low = NibbleOf(stream->readChar(tag));
        static_cast<uint8_t*>(buffer)[i] = static_cast<uint8_t>(high << kNibbleBits | low);
    }
}

void CKivFilter::writeASCIIBlob(const void* bytes, int32_t byteCount, KivTag tag) {
    const Inner stream = inner();
    for (int32_t i = 0; i < byteCount; ++i) {
        const unsigned byte = static_cast<const uint8_t*>(bytes)[i];
        stream->writeChar(LetterOf(byte >> kNibbleBits), tag);
        stream->writeChar(LetterOf(byte & kNibbleMask), tag);
    }
}
