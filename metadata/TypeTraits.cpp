#include "kiv/metadata/TypeTraits.h"

#include "kiv/storage/Stream.h"
#include "kiv/storage/String.h"

constinit const CKivString PKivNativeStringType::FValueDefault;

template <class Scalar, KivDataType DataType, uint32_t FileLength>
Scalar TKivScalarTraits<Scalar, DataType, FileLength>::Read(CKivStream* stream, KivTag tag) {
    if constexpr (DataType == kKivBooleanDataType) return stream->readBoolean(tag);
    if constexpr (DataType == kKivShortDataType) return stream->readShort(tag);
    if constexpr (DataType == kKivULongDataType) return stream->readULong(tag);
    if constexpr (DataType == kKivLongDataType) return stream->readLong(tag);
    if constexpr (DataType == kKivLongLongDataType) return stream->readLongLong(tag);
    if constexpr (DataType == kKivFloatDataType) return stream->readFloat(tag);
    if constexpr (DataType == kKivDoubleDataType) return stream->readDouble(tag);
    if constexpr (DataType == kKivLongDoubleDataType) return stream->readLongDouble(tag);
    if constexpr (DataType == kKivGuidDataType) {
        EKivGuid guid;
        guid.readObject(stream, 0, tag);
        return guid;
    }
}

template <class Scalar, KivDataType DataType, uint32_t FileLength>
void TKivScalarTraits<Scalar, DataType, FileLength>::Write(CKivStream* stream, const Value& value,
                                                           KivTag tag) {
    if constexpr (DataType == kKivBooleanDataType) stream->writeBoolean(value != 0, tag);
    if constexpr (DataType == kKivShortDataType) stream->writeShort(value, tag);
    if constexpr (DataType == kKivULongDataType) stream->writeULong(value, tag);
    if constexpr (DataType == kKivLongDataType) stream->writeLong(value, tag);
    if constexpr (DataType == kKivLongLongDataType) stream->writeLongLong(value, tag);
    if constexpr (DataType == kKivFloatDataType) stream->writeFloat(value, tag);
    if constexpr (DataType == kKivDoubleDataType) stream->writeDouble(value, tag);
    if constexpr (DataType == kKivLongDoubleDataType) stream->writeLongDouble(value, tag);
    if constexpr (DataType == kKivGuidDataType) value.writeObject(stream, 0, tag);
}

template struct TKivScalarTraits<uint8_t, kKivBooleanDataType, 1>;
template struct TKivScalarTraits<int16_t, kKivShortDataType, 2>;
template struct TKivScalarTraits<uint32_t, kKivULongDataType, 4>;
template struct TKivScalarTraits<int32_t, kKivLongDataType, 4>;
template struct TKivScalarTraits<EKivLongLong, kKivLongLongDataType, 8>;
template struct TKivScalarTraits<float, kKivFloatDataType, 4>;
template struct TKivScalarTraits<double, kKivDoubleDataType, 8>;
template struct TKivScalarTraits<long double, kKivLongDoubleDataType, 10>;
template struct TKivScalarTraits<EKivGuid, kKivGuidDataType, 16>;
