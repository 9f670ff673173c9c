#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kiv/database/Class.h"
#include "kiv/keys/Key.h"
#include "tests/support/TestDatabase.h"

// A family of classes for the catalogue's tests. None declares an index of its own, so that each
// test can define those it needs in its database:
//
//     Shape - Polygon - Triangle
//           |         \ Square
//           \ Circle

inline constexpr KivClassID kShape = 700;
inline constexpr KivClassID kPolygon = 701;
inline constexpr KivClassID kTriangle = 702;
inline constexpr KivClassID kSquare = 703;
inline constexpr KivClassID kCircle = 704;
inline constexpr KivClassID kShapeClasses[] = {kShape, kPolygon, kTriangle, kSquare, kCircle};

inline constexpr KivTag kWidthTag = KivFourCharCode("wide");
inline constexpr KivTag kHeightTag = KivFourCharCode("high");
inline constexpr KivTag kLabelTag = KivFourCharCode("labl");

/// One C++ class stands for all shapes, and for any further class that a test declares.
class Shape : public CKivPersist {
public:
    explicit Shape(KivClassID classID, int32_t width = 0, int32_t height = 0,
                   const std::string& label = "");

    KivClassID getClassID() const override { return fClassID; }
    CKivRecordMember** getMembers() const override { return &FShapeMembers; }
    bool getValue(KivTag tag, KivBaseType type, void* out) const override;
    void remove(CKivDatabase* database) override;
    void invert(KivInvertFunc callback, const CKivOrder* order, void* data) override;

    int32_t width() const { return fWidth; }
    int32_t height() const { return fHeight; }

    /// Registers a class of shapes in `database`, or for null globally.
    static CKivMetaClass* Declare(KivClassID classID, KivClassID superID,
                                  const CKivDatabase* database = nullptr);

    /// If set, it is called before any field of a shape is read by tag.
    static inline std::function<void()> FOnGetValue;

    /// If set, it is called before a shape gives up its record.
    static inline std::function<void(Shape& shape)> FOnRemove;

private:
    static CKivRecordMember* FShapeMembers;

    KivClassID fClassID;
    int32_t fWidth;
    int32_t fHeight;
    char fLabel[48] = {};
};

using IDs = std::vector<KivObjectID>;

TKivSwizzler<CKivKey> LongKey(KivTag tag, int32_t value, int32_t mask = kKivEqual);
TKivSwizzler<CKivKey> BothKeys(CKivKey* first, CKivKey* second);

/// The IDs in the tree that a class itself anchors for its latest index on `tag`.
IDs TreeOf(CKivDatabase* database, KivClassID classID, KivTag tag);

/// The first tags of a class's stored indices.
std::vector<KivTag> StoredIndices(CKivDatabase* database, KivClassID classID);

/// The IDs of the entries that a walk by key delivers, in ascending order.
IDs Matches(CKivDatabase* database, KivClassID classID, bool includeSubclasses, CKivKey* key);
