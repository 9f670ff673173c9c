#pragma once

#include <cstdint>

#include "kiv/objectmodel/Swizzler.h"
#include "kiv/storage/Filter.h"

/// A file of objects, each a list of its class and its ID, and then its fields. Texts and other
/// bytes alike come where their object's fields are, behind their length.
class ListFilter : public CKivFilter {
public:
    explicit ListFilter(const CKivString& path);

    void writeObjectSafely(CKivPersist* object, uint32_t, uint32_t) override;
    void readNextObject(TKivSwizzler<CKivPersist>& object, CKivDatabase* database, int32_t,
                        uint32_t, uint32_t) override;

    void writeBlobString(const void* bytes, int32_t length, KivTag tag) override;
    void* readBlobString(int32_t& length, bool, KivTag tag) override;
    void writeBlob(const void* bytes, KivMark, int32_t length, KivTag tag) override;
    void* readBlob(KivMark, int32_t& length, bool text, KivTag tag) override;

protected:
    /// Writes the list that leads an object, with `id` for its ID.
    void writeHeading(const CKivPersist& object, KivObjectID id);

    /// Reads the list that leads an object into a new object of its class, from `database` or
    /// the global table, with its ID. False at the end of the file.
    bool readHeading(TKivSwizzler<CKivPersist>& object, const CKivDatabase* database);
};
