/*
 * Maps class IDs and tags read from a legacy format to their current values; other formats pass
 * through unchanged, and class IDs are written as held.
 */
#include "kiv/metadata/ClassIDMember.h"

#include "kiv/metadata/LegacyMap.h"
#include "kiv/storage/Stream.h"
#include "metadata/Legacy.h"

namespace {

KivTag CurrentTag(KivTag stored, const CKivFormat* format) {
    if (!KivIsLegacy(format)) return stored;
    const KivTag tag = CKivTagMap::Old2New(stored);
    // A tag the shared map leaves unchanged gets a second try in the format's own map, if it has
    // one.
    return tag == stored && format->fTagMap != nullptr ? format->fTagMap->old2New(stored) : tag;
}

}  // namespace

void CKivClassIDMember::readObject(void* image, CKivStream* stream, CKivPersist*) {
    const KivClassID stored = stream->readID(fTag);
    store(image, KivIsLegacy(stream->getInputFormat()) ? CKivClassIDMap::Old2New(stored) : stored);
}

void CKivClassIDMember::writeObject(const void* image, CKivStream* stream) {
    stream->writeID(valueOrBlank(image), fTag);
}

void CKivTagMember::readObject(void* image, CKivStream* stream, CKivPersist*) {
    store(image, CurrentTag(stream->readTag(fTag), stream->getInputFormat()));
}
