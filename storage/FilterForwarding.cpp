// The operations that a filter hands to its inner stream as they are.

#include "kiv/metadata/LongLong.h"
#include "kiv/storage/Filter.h"

KivClassID CKivFilter::getClassID() const {
    return fInner->getClassID();
}

uint32_t CKivFilter::getCreator() const {
    return fInner->getCreator();
}

uint32_t CKivFilter::getType() const {
    return fInner->getType();
}

void CKivFilter::setCreator(uint32_t creator) {
    fInner->setCreator(creator);
}

void CKivFilter::setType(uint32_t type) {
    fInner->setType(type);
}

void CKivFilter::create() {
    fInner->create();
}

void CKivFilter::flush(bool toDevice) {
    fInner->flush(toDevice);
}

bool CKivFilter::isOpen() const {
    return fInner->isOpen();
}

uint32_t CKivFilter::getLength() const {
    return fInner->getLength();
}

void CKivFilter::setLength(uint32_t length, bool physical) {
    fInner->setLength(length, physical);
}

KivMark CKivFilter::getMark() const {
    return inner()->getMark();
}

void CKivFilter::setMark(KivMark mark) {
    inner()->setMark(mark);
}

void CKivFilter::openList(KivTag tag) {
    inner()->openList(tag);
}

void CKivFilter::closeList() {
    inner()->closeList();
}

void CKivFilter::incrementListCount() {
    inner()->incrementListCount();
}

int32_t CKivFilter::countItems() const {
    return inner()->countItems();
}

bool CKivFilter::firstItem() {
    return inner()->firstItem();
}

bool CKivFilter::nextItem() {
    return inner()->nextItem();
}

KivTag CKivFilter::getKeyTag(KivTag tag) {
    return inner()->getKeyTag(tag);
}

KivTag CKivFilter::getCurrentTag() const {
    return inner()->getCurrentTag();
}

void CKivFilter::openComparision(KivClassID classID, const CKivKey* key, KivTag tag) {
    inner()->openComparision(classID, key, tag);
}

void CKivFilter::closeComparision() {
    inner()->closeComparision();
}

void CKivFilter::openLogical(KivClassID classID, KivTag tag) {
    inner()->openLogical(classID, tag);
}

void CKivFilter::closeLogical() {
    inner()->closeLogical();
}

int32_t CKivFilter::getCompOpFromOperator(int32_t comparison) const {
    return fInner->getCompOpFromOperator(comparison);
}

void CKivFilter::readKey(TKivSwizzler<CKivKey>& key, KivTag keyTag, bool nested, KivTag tag) {
    inner()->readKey(key, keyTag, nested, tag);
}

void CKivFilter::readRange(CKivRangeKey* range, KivTag tag) {
    inner()->readRange(range, tag);
}

void CKivFilter::writeRange(const CKivKey* low, const CKivKey* high, KivTag tag) {
    inner()->writeRange(low, high, tag);
}

void CKivFilter::readChunk(void* buffer, int32_t byteCount, KivTag tag) {
    inner()->readChunk(buffer, byteCount, tag);
}

void CKivFilter::writeChunk(const void* bytes, int32_t byteCount, KivTag tag) {
    inner()->writeChunk(bytes, byteCount, tag);
}

void CKivFilter::readBits(void* buffer, int16_t byteCount, KivTag tag) {
    inner()->readBits(buffer, byteCount, tag);
}

void CKivFilter::writeBits(const void* bytes, int16_t byteCount, KivTag tag) {
    inner()->writeBits(bytes, byteCount, tag);
}

bool CKivFilter::readBoolean(KivTag tag) {
    return inner()->readBoolean(tag);
}

void CKivFilter::writeBoolean(bool value, KivTag tag) {
    inner()->writeBoolean(value, tag);
}

char CKivFilter::readChar(KivTag tag) {
    return inner()->readChar(tag);
}

void CKivFilter::writeChar(char value, KivTag tag) {
    inner()->writeChar(value, tag);
}

int16_t CKivFilter::readShort(KivTag tag) {
    return inner()->readShort(tag);
}

void CKivFilter::writeShort(int16_t value, KivTag tag) {
    inner()->writeShort(value, tag);
}

uint16_t CKivFilter::readUShort(KivTag tag) {
    return inner()->readUShort(tag);
}

void CKivFilter::writeUShort(uint16_t value, KivTag tag) {
    inner()->writeUShort(value, tag);
}

int32_t CKivFilter::readLong(KivTag tag) {
    return inner()->readLong(tag);
}

void CKivFilter::writeLong(int32_t value, KivTag tag) {
    inner()->writeLong(value, tag);
}

uint32_t CKivFilter::readULong(KivTag tag) {
    return inner()->readULong(tag);
}

void CKivFilter::writeULong(uint32_t value, KivTag tag) {
    inner()->writeULong(value, tag);
}

EKivLongLong CKivFilter::readLongLong(KivTag tag) {
    return inner()->readLongLong(tag);
}

void CKivFilter::writeLongLong(const EKivLongLong& value, KivTag tag) {
    inner()->writeLongLong(value, tag);
}

float CKivFilter::readFloat(KivTag tag) {
    return inner()->readFloat(tag);
}

void CKivFilter::writeFloat(const float& value, KivTag tag) {
    inner()->writeFloat(value, tag);
}

double CKivFilter::readDouble(KivTag tag) {
    return inner()->readDouble(tag);
}

void CKivFilter::writeDouble(const double& value, KivTag tag) {
    inner()->writeDouble(value, tag);
}

long double CKivFilter::readLongDouble(KivTag tag) {
    return inner()->readLongDouble(tag);
}

void CKivFilter::writeLongDouble(const long double& value, KivTag tag) {
    inner()->writeLongDouble(value, tag);
}

void CKivFilter::readEnum(void* value, KivTag tag) {
    inner()->readEnum(value, tag);
}

void CKivFilter::writeEnum(const void* value, KivTag tag) {
    inner()->writeEnum(value, tag);
}

void CKivFilter::readString(void* buffer, int32_t byteCount, KivTag tag) {
    inner()->readString(buffer, byteCount, tag);
}

void CKivFilter::writeString(const void* text, int32_t byteCount, KivTag tag) {
    inner()->writeString(text, byteCount, tag);
}

void CKivFilter::readNativeString(CKivString& text, int32_t fieldSize, KivTag tag) {
    inner()->readNativeString(text, fieldSize, tag);
}

void CKivFilter::writeNativeString(const CKivString& text, int32_t fieldSize, KivTag tag) {
    inner()->writeNativeString(text, fieldSize, tag);
}

void CKivFilter::readObject(CKivPersistBase* object, KivTag tag) {
    inner()->readObject(object, tag);
}

void CKivFilter::writeObject(CKivPersistBase* object, KivTag tag) {
    inner()->writeObject(object, tag);
}

void CKivFilter::writeBlob(const void* bytes, KivMark mark, int32_t length, KivTag tag) {
    inner()->writeBlob(bytes, mark, length, tag);
}
