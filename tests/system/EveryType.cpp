/*
 * Fills records with fields of many kinds, checks them, and writes a database file of such
 * records. Every expected value is computed from an integer seed by shared helpers, so fill and
 * holds agree without a stored copy, and a file can be checked from its IDs, seeds and partners
 * alone. The writer registers the class before it makes any object, then adds, changes and removes
 * objects over three commits. It returns a map of the objects that should be left.
 */
#include "tests/system/EveryType.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "kiv/Members.h"
#include "kiv/storage/BlobStringMember.h"

namespace {

// These tags tie three places together: the member declared in CreateMetadata, the setValue call
// in fill and the list of indexes. The type passed to setValue has to suit the member declared
// under the same tag.
inline constexpr KivTag kFlagTag = KivFourCharCode("flag");
inline constexpr KivTag kShortTag = KivFourCharCode("shrt");
inline constexpr KivTag kULongTag = KivFourCharCode("ulng");
inline constexpr KivTag kLongTag = KivFourCharCode("long");
inline constexpr KivTag kWideTag = KivFourCharCode("wide");
inline constexpr KivTag kFloatTag = KivFourCharCode("flot");
inline constexpr KivTag kDoubleTag = KivFourCharCode("dubl");
inline constexpr KivTag kLongDoubleTag = KivFourCharCode("ldbl");
inline constexpr KivTag kGuidTag = KivFourCharCode("guid");
inline constexpr KivTag kTextTag = KivFourCharCode("text");
inline constexpr KivTag kNativeTag = KivFourCharCode("natv");
inline constexpr KivTag kUnitsTag = KivFourCharCode("unit");
inline constexpr KivTag kBytesTag = KivFourCharCode("byts");
inline constexpr KivTag kNoteTag = KivFourCharCode("note");
inline constexpr KivTag kWideNoteTag = KivFourCharCode("wnot");
inline constexpr KivTag kPartnerTag = KivFourCharCode("prtn");

/// A text of a few words that sorts by the seed's digits, and is longer than an index entry.
std::string TextFor(int32_t seed) {
    char digits[16];
    // Seed 12 gives 95028 and seed 13 gives 02947, so the order of the texts differs from the
    // order of the seeds. The padding to five digits makes the texts sort as the numbers do.
    std::snprintf(digits, sizeof digits, "%05d", static_cast<int>(seed * 7919 % 100000));
    return std::string("every type ") + digits + " with a tail past the cut";
}

std::u16string Widen(const std::string& text) {
    std::u16string wide;
    // Going through unsigned char keeps a byte above 127 from being sign-extended into a unit such
    // as 0xFFE9.
    for (const char byte : text) wide += static_cast<char16_t>(static_cast<unsigned char>(byte));
    // A unit above the first byte shows where each half of it goes.
    wide += static_cast<char16_t>(0x4E00 + 1);
    return wide;
}

EKivGuid GuidFor(int32_t seed) {
    EKivGuid guid;
    guid.Data1 = 0x01020304U * static_cast<uint32_t>(seed + 1);
    guid.Data2 = static_cast<uint16_t>(0x0506 + seed);
    guid.Data3 = static_cast<uint16_t>(0x0708 * seed);
    // Only the low eight bits are kept, so seeds that lie 32 apart share these bytes. Data1 still
    // tells them apart.
    for (int i = 0; i < 8; ++i) guid.Data4[i] = static_cast<uint8_t>(seed * 8 + i);
    return guid;
}

std::string BytesFor(int32_t seed) {
    // Lengths run from 0 to 499: seed 0 gives an empty blob, seed 13 gives 481 bytes and seed 14
    // only 18.
    std::string bytes(static_cast<size_t>(seed * 37 % 500), '\0');
    // The bytes repeat after 256 places and include zeros, so the result must be handled by its
    // length and not as a terminated string.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + seed);
    return bytes;
}

struct Values {
    bool flag;
    int16_t shortValue;
    uint32_t ulong;
    int32_t longValue;
    EKivLongLong wide;
    float floatValue;
    double doubleValue;
    long double longDouble;
};

// The formulas reach both signs and the high bits. The short is -15000 for seed 0 and 325 for seed
// 25. The unsigned long starts with its top bit set, and from seed 128 its sum wraps, which is
// well defined for unsigned numbers and gives the same value each time.
Values ValuesFor(int32_t seed) {
    return {seed % 2 == 0,
            static_cast<int16_t>(seed * 613 % 30000 - 15000),
            0x80000000U + static_cast<uint32_t>(seed) * 0x01010101U,
            seed * -104729,
            EKivLongLong::FromNumber(0x0123456789ABULL * static_cast<uint64_t>(seed)),
            static_cast<float>(seed) / 3.0F,
            seed * 1.0e100 / 7.0,
            static_cast<long double>(seed) / 11.0L};
}

}  // namespace

CKivRecordMember* EveryType::CreateMetadata(CKivRecordMember* record, KivClassID classID) {
    using std::make_unique;
    auto partner = make_unique<CKivIDSwizzlerMember>(KivOffsetOf(&EveryType::fPartner), kPartnerTag,
                                                     "Partner", EveryType::kClassID);
    // Each member records where its field lies in the object, so a field that is added needs an
    // entry here as well as a value in fill and a comparison in holds. The two fixed-size texts
    // also pass their capacity.
    record = CKivRecordMember::Join(
        record, make_unique<CKivBooleanMember>(KivOffsetOf(&EveryType::fFlag), kFlagTag, "Flag"),
        make_unique<CKivShortMember>(KivOffsetOf(&EveryType::fShort), kShortTag, "Short"),
        make_unique<CKivULongMember>(KivOffsetOf(&EveryType::fULong), kULongTag, "ULong"),
        make_unique<CKivLongMember>(KivOffsetOf(&EveryType::fLong), kLongTag, "Long"),
        make_unique<CKivLongLongMember>(KivOffsetOf(&EveryType::fWide), kWideTag, "Wide"),
        make_unique<CKivFloatMember>(KivOffsetOf(&EveryType::fFloat), kFloatTag, "Float"),
        make_unique<CKivDoubleMember>(KivOffsetOf(&EveryType::fDouble), kDoubleTag, "Double"),
        make_unique<CKivLongDoubleMember>(KivOffsetOf(&EveryType::fLongDouble), kLongDoubleTag,
                                          "Long Double"),
        make_unique<CKivGuidMember>(KivOffsetOf(&EveryType::fGuid), kGuidTag, "Guid"),
        make_unique<CKivStringMember>(KivOffsetOf(&EveryType::fText), kTextTag, "Text", kTextSize),
        make_unique<CKivNativeStringMember>(KivOffsetOf(&EveryType::fNative), kNativeTag, "Native"),
        make_unique<CKivUnicodeMember>(KivOffsetOf(&EveryType::fUnits), kUnitsTag, "Units",
                                       kTextSize),
        make_unique<CKivBlobMember>(KivOffsetOf(&EveryType::fBytes), kBytesTag, "Bytes"),
        make_unique<CKivBlobStringMember>(KivOffsetOf(&EveryType::fNote), kNoteTag, "Note"),
        make_unique<CKivBlobUnicodeMember>(KivOffsetOf(&EveryType::fWideNote), kWideNoteTag,
                                           "Wide Note"),
        std::move(partner));
    return CKivPersist::CreateMetadata(record, classID);
}

void EveryType::fill(int32_t seed, KivObjectID partner) {
    const Values values = ValuesFor(seed);
    setValue(kFlagTag, kKivBooleanType, &values.flag);
    setValue(kShortTag, kKivShortType, &values.shortValue);
    setValue(kULongTag, kKivULongType, &values.ulong);
    setValue(kLongTag, kKivLongType, &values.longValue);
    setValue(kWideTag, kKivLongLongType, &values.wide);
    setValue(kFloatTag, kKivFloatType, &values.floatValue);
    setValue(kDoubleTag, kKivDoubleType, &values.doubleValue);
    setValue(kLongDoubleTag, kKivLongDoubleType, &values.longDouble);
    const EKivGuid guid = GuidFor(seed);
    setValue(kGuidTag, kKivRecordType, &guid);
    const std::string text = TextFor(seed);
    setValue(kTextTag, kKivStringType, text.c_str());
    setValue(kNativeTag, kKivStringType, text.c_str());
    const std::u16string units = Widen(text);
    setValue(kUnitsTag, kKivUnicodeType, units.c_str());
    const std::string bytes = BytesFor(seed);
    // From here on the fields are set directly instead of through their tags, and setDirty at the
    // end marks the object as changed on their behalf.
    fBytes.createBlob(bytes.data(), static_cast<int32_t>(bytes.size()));
    fNote.setText(text.c_str());
    fWideNote.setText(units.c_str());
    fPartner.assignIDSwizzlerByID(kClassID, partner);
    setDirty();
}

bool EveryType::holds(int32_t seed, KivObjectID partner, std::string& difference) const {
    const Values values = ValuesFor(seed);
    const std::string text = TextFor(seed);
    // The fixed-size fields keep at most kTextSize units, so what is expected of them is cut to
    // match. The native string and the two notes are compared at full length.
    const std::u16string units = Widen(text).substr(0, kTextSize);
    const std::string bytes = BytesFor(seed);
    // All comparisons are made before the loop looks at them, and the first that differs gives its
    // name. Floating values can be compared exactly because both sides come from the same formula.
    // An empty blob may have no bytes to point at, so a null pointer is replaced by an empty text
    // of length zero.
    const struct {
        const char* name;
        bool same;
    } fields[] = {
        {"flag", fFlag == values.flag},
        {"short", fShort == values.shortValue},
        {"ulong", fULong == values.ulong},
        {"long", fLong == values.longValue},
        {"wide", fWide == values.wide},
        {"float", fFloat == values.floatValue},
        {"double", fDouble == values.doubleValue},
        // Stored, a long double keeps the precision of a double.
        {"long double", static_cast<double>(fLongDouble) == static_cast<double>(values.longDouble)},
        {"guid", fGuid == GuidFor(seed)},
        {"text", std::string(fText, strnlen(fText, kTextSize)) == text.substr(0, kTextSize)},
        {"native", std::string(fNative.c_str()) == text},
        {"units", std::u16string(fUnits, std::char_traits<char16_t>::length(fUnits) < kTextSize
                                             ? std::char_traits<char16_t>::length(fUnits)
                                             : kTextSize) == units},
        {"bytes", std::string(fBytes.getBlob() != nullptr ? fBytes.getBlob() : "",
                              static_cast<size_t>(fBytes.getLength())) == bytes},
        {"note", std::string(fNote.getText()) == text},
        {"wide note", std::u16string(fWideNote.getText()) == Widen(text)},
        {"partner", fPartner.getID() == partner},
    };
    for (const auto& field : fields) {
        if (!field.same) {
            difference = field.name;
            return false;
        }
    }
    return true;
}

void RegisterEveryType() {
    // WriteEveryType calls this on every run, so a class that is already set up must not be
    // registered or given its indexes again.
    if (EveryType::FMetaInited) return;
    EveryType::RegisterClass("EveryType");
    CKivMetaClassBase::SortMetaClasses();
    for (const KivTag tag :
         {kShortTag, kWideTag, kFloatTag, kLongDoubleTag, kGuidTag, kTextTag, kUnitsTag}) {
        CKivMetaClassBase::AddIndex(EveryType::kClassID, tag);
    }
}

EverySeeds WriteEveryType(const std::string& path) {
    RegisterEveryType();
    EverySeeds seeds;
    // An earlier file at this path would add objects that the returned map does not know. Removing
    // a file that does not exist is not an error.
    std::filesystem::remove(path);
    const TKivSwizzler<CKivDatabase> db = new CKivDatabase();
    // A failed open gives an empty map, which a caller can tell from success because a finished
    // run returns thirty entries.
    if (db->open(CKivString(path.c_str()), kKivReadWritePermission, true) != 0) return {};
    const auto add = [&](int32_t seed) {
        const TKivSwizzler<EveryType> object = new EveryType;
        // The map is sorted by ID, so the partner is the lowest ID still present. The first object
        // has none to name and gets 0.
        const KivObjectID partner = seeds.empty() ? 0 : seeds.begin()->first;
        object->fill(seed, partner);
        db->addObject(object);
        // The ID is read only after the object has been added to the database, since it is the key
        // under which a reader will find the object.
        seeds[object->getID()] = {seed, partner};
    };
    for (int32_t seed = 0; seed < 30; ++seed) add(seed);
    db->commit();
    // This visits IDs 1, 4, 7 and so on to 28, and relies on the first thirty objects having
    // received IDs 1 to 30 in order. The even ones, 4, 10, 16, 22 and 28, are removed, and the
    // five odd ones are refilled.
    for (KivObjectID id = 1; id <= 30; id += 3) {
        TKivSwizzler<EveryType> object;
        CKivPersist::FindByID(object, db, EveryType::kClassID, id);
        if (id % 2 == 0) {
            db->removeObject(object);
            seeds.erase(id);
        } else {
            // The object and its map entry must move to the new seed together. ID 7, made from
            // seed 6, now holds the values for 106 and keeps its partner.
            object->fill(seeds[id].first + 100, seeds[id].second);
            seeds[id].first += 100;
        }
    }
    db->commit(kKivCommitAll);
    // These five are added after the removals have been committed, which brings the map back to
    // thirty entries.
    for (int32_t seed = 200; seed < 205; ++seed) add(seed);
    db->commit();
    db->close();
    db->setCloseAction(kKivCloseNoSelfReference);
    db->setStream(nullptr);
    return seeds;
}
