/*
 * Pins down the bytes that objects and single fields have in a database file, and checks that
 * reading gives the values back. Two classes are registered during static initialisation; the
 * tests on them store objects, commit, reopen the file and look at raw bytes, loaded fields or
 * index order. The StoredField tests store no objects: they write a descriptor or value at a
 * reserved place in the file, take the bytes back, and read prepared bytes, under the current
 * format or an old one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kiv/keys/ObjectKey.h"
#include "kiv/keys/TextKey.h"
#include "kiv/metadata/CharMember.h"
#include "kiv/metadata/ClassIDMember.h"
#include "kiv/metadata/FormatMember.h"
#include "kiv/metadata/KeyMember.h"
#include "kiv/metadata/LegacyMap.h"
#include "kiv/metadata/ListMember.h"
#include "kiv/metadata/MarkMember.h"
#include "kiv/metadata/OrderMember.h"
#include "kiv/metadata/RecordMember.h"
#include "kiv/metadata/StringMember.h"
#include "kiv/navigation/Select.h"
#include "kiv/objectmodel/Format.h"
#include "kiv/objectmodel/HeaderMembers.h"
#include "kiv/objectmodel/IDSwizzler.h"
#include "kiv/objectmodel/PersistClass.h"
#include "kiv/storage/BlobString.h"
#include "kiv/storage/ByteOrder.h"
#include "kiv/storage/IOState.h"
#include "tests/support/ExpectFailure.h"
#include "tests/support/TestDatabase.h"

namespace {

using std::make_unique;

// Reads two digits a byte: the index moves past the first digit inside substr and past the second
// in the loop. Spaces may stand between pairs but not inside one. "ff f0" gives FF and F0.
Bytes Hex(const std::string& digits) {
    Bytes bytes;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (digits[i] != ' ') bytes.push_back(std::stoi(digits.substr(i++, 2), nullptr, 16));
    }
    return bytes;
}

Bytes Slice(const Bytes& file, size_t offset, size_t length) {
    return {file.begin() + offset, file.begin() + offset + length};
}

/// A field of every kind. The tags count up in stored order.
struct Specimen : TKivPersistClass<Specimen, CKivPersist, 200> {
    // The reset test walks from kFlag to kArray by adding 1, so the values must stay without gaps
    // and a new tag belongs between the two ends.
    enum Tag : KivTag {
        kFlag = 1,
        kLetter,
        kShort,
        kULong,
        kLong,
        kWide,
        kFloat,
        kDouble,
        kExtended,
        kGuid,
        kClass,
        kPlace,
        kText,
        kUnits,
        kNative,
        kOrder,
        kPointer,
        kReference,
        kKey,
        kSelect,
        kCount,
        kList,
        kRetired,
        kScratch,
        kBlob,
        kBlobText,
        kBlobUnits,
        kArray,
    };

    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID) {
        const auto field = [](KivDataType type, auto place, Tag tag, int16_t length = 0) {
            std::unique_ptr<CKivMember> member(
                CKivMember::GetByDataType(type, KivOffsetOf(place), tag, "Field"));
            member->setStringLength(length);
            return member;
        };
        // count is made ahead of the list and outside the Join call, because the list needs its
        // address. Moving the unique_ptr later changes the owner, not the address.
        auto count = field(kKivShortDataType, &Specimen::count, kCount);
        auto list = make_unique<TKivListMember<int16_t>>(
            KivOffsetOf(&Specimen::list), 3, kList, "List", new CKivShortMember(0, 0, "Entry"));
        list->setCountMember(count.get());
        // count is stored ahead of the list, so that it is known when the entries are read.
        // retired belongs to formats up to kKivFormat501, and scratch is not stored at all but
        // gets 77 on loading.
        record = CKivRecordMember::Join(
            record, field(kKivBooleanDataType, &Specimen::flag, kFlag),
            field(kKivCharDataType, &Specimen::letter, kLetter),
            field(kKivShortDataType, &Specimen::small, kShort),
            field(kKivULongDataType, &Specimen::natural, kULong),
            field(kKivLongDataType, &Specimen::number, kLong),
            field(kKivLongLongDataType, &Specimen::wide, kWide),
            field(kKivFloatDataType, &Specimen::single, kFloat),
            field(kKivDoubleDataType, &Specimen::twice, kDouble),
            field(kKivLongDoubleDataType, &Specimen::extended, kExtended),
            field(kKivGuidDataType, &Specimen::guid, kGuid),
            field(kKivClassIDDataType, &Specimen::someClass, kClass),
            field(kKivMarkDataType, &Specimen::place, kPlace),
            field(kKivStringDataType, &Specimen::text, kText, 4),
            field(kKivUnicodeDataType, &Specimen::units, kUnits, 3),
            field(kKivNativeStringDataType, &Specimen::native, kNative, 10),
            field(kKivOrderDataType, &Specimen::order, kOrder),
            field(kKivSwizzlerDataType, &Specimen::pointer, kPointer),
            field(kKivIDSwizzlerDataType, &Specimen::reference, kReference),
            field(kKivKeyDataType, &Specimen::key, kKey),
            field(kKivSelectDataType, &Specimen::selection, kSelect), std::move(count),
            std::move(list),
            make_unique<CKivFormatMember>(field(kKivLongDataType, &Specimen::retired, kRetired), 0,
                                          kKivFormat501),
            make_unique<CKivTransientInitMember>(
                make_unique<CKivLongMember>(KivOffsetOf(&Specimen::scratch), kScratch, "", 77)),
            field(kKivBlobDataType, &Specimen::blob, kBlob),
            field(kKivBlobStringDataType, &Specimen::blobText, kBlobText),
            field(kKivBlobUnicodeDataType, &Specimen::blobUnits, kBlobUnits),
            std::unique_ptr<CKivMember>(
                EKivBlob::CreateMetadata(KivOffsetOf(&Specimen::array), kArray, "Array", nullptr)));
        return CKivPersist::CreateMetadata(record, classID);
    }

    bool flag = false;
    char letter = 0;
    int16_t small = 0;
    uint32_t natural = 0;
    int32_t number = 0;
    EKivLongLong wide;
    float single = 0;
    double twice = 0;
    long double extended = 0;
    EKivGuid guid;
    KivClassID someClass = 0;
    KivMark place = 0;
    char text[4] = {};
    char16_t units[3] = {};
    CKivString native;
    CKivOrder order;
    CKivSwizzler pointer;
    CKivIDSwizzler reference;
    TKivSwizzler<CKivKey> key;
    CKivSelect selection;
    int16_t count = 0;
    int16_t list[3] = {};
    int32_t retired = 0;
    int32_t scratch = 0;
    EKivBlob blob;
    EKivString blobText;
    EKivUnicode blobUnits;
    EKivBlob array;
};

const CKivMetaClass* const gSpecimenClass = Specimen::RegisterClass("Specimen");

class EveryField : public testing::Test {
protected:
    ~EveryField() noexcept override {}  // NOLINT(modernize-use-equals-default)

    static TKivSwizzler<Specimen> Make() {
        TKivSwizzler<Specimen> specimen;
        CKivPersist::GetByClassID(specimen, Specimen::kClassID);
        return specimen;
    }

    TKivSwizzler<Specimen> find(KivObjectID id) { return db.find<Specimen>(id); }

    static void Fill(Specimen* specimen, CKivPersist* referent) {
        // Passes the address of the value, so its C++ type must be what the base type stands for:
        // a const char* for kKivStringPtrType, not the characters.
        const auto set = [&](KivTag tag, KivBaseType type, const auto& value) {
            EXPECT_TRUE(specimen->setValue(tag, type, &value)) << tag;
        };
        const std::pair<KivTag, const char*> texts[] = {
            {Specimen::kFlag, "T"},          {Specimen::kShort, "-2"},
            {Specimen::kULong, "258"},       {Specimen::kLong, "-258"},
            {Specimen::kWide, "4294967301"}, {Specimen::kFloat, "1.5"},
            {Specimen::kDouble, "-2"},       {Specimen::kExtended, "1.5"},
            {Specimen::kClass, "3"},         {Specimen::kText, "ab"},
            {Specimen::kUnits, "wxyz"},      {Specimen::kNative, "hi"},
            {Specimen::kCount, "2"},         {Specimen::kRetired, "5"},
            {Specimen::kScratch, "6"},       {Specimen::kBlob, "raw"},
            {Specimen::kBlobText, "text"},   {Specimen::kBlobUnits, "ab"}};
        for (const auto& [tag, text] : texts) set(tag, kKivStringPtrType, text);
        set(Specimen::kLetter, kKivCharType, '\xF0');
        set(Specimen::kGuid, kKivRecordType, EKivGuid("01020304-0506-0708-090a-0b0c0d0e0f10"));
        set(Specimen::kPlace, kKivMarkType, KivMark{0x108});
        set(Specimen::kOrder, kKivOrderType, CKivOrder{7, 8});
        set(Specimen::kPointer, kKivSwizzlerType, referent);
        set(Specimen::kReference, kKivSwizzlerType, referent);
        set(Specimen::kSelect, kKivSelectType, CKivSelect(9, false));
        // Leaves a stray character behind the terminator of "ab"; the stored field must show a
        // zero there.
        specimen->text[3] = '!';
        specimen->list[0] = 1;
        specimen->list[1] = 2;
        specimen->array.createBlob("slots", 5);
    }

    static void ExpectFilled(Specimen* specimen) {
        // Values come back in the library's own spelling: "T" as TRUE and 1.5 as 1.500000e+00.
        // retired and scratch are left out because a loaded and a cloned specimen differ in them.
        const std::pair<KivTag, const char*> texts[] = {{Specimen::kFlag, "TRUE"},
                                                        {Specimen::kShort, "-2"},
                                                        {Specimen::kULong, "258"},
                                                        {Specimen::kLong, "-258"},
                                                        {Specimen::kWide, "4294967301"},
                                                        {Specimen::kFloat, "1.500000e+00"},
                                                        {Specimen::kDouble, "-2.000000e+00"},
                                                        {Specimen::kExtended, "1.500000e+00"},
                                                        {Specimen::kClass, "3"},
                                                        {Specimen::kText, "ab"},
                                                        {Specimen::kUnits, "wxy"},
                                                        {Specimen::kNative, "hi"},
                                                        {Specimen::kBlob, "raw"},
                                                        {Specimen::kBlobText, "text"},
                                                        {Specimen::kBlobUnits, "ab"}};
        for (const auto& [tag, expected] : texts) {
            CKivString text;
            EXPECT_TRUE(specimen->getValue(tag, kKivNativeStringType, &text)) << tag;
            EXPECT_STREQ(text.c_str(), expected) << tag;
        }
        EXPECT_EQ(specimen->letter, '\xF0');
        EXPECT_EQ(specimen->guid.Data2, 0x0506);
        EXPECT_EQ(specimen->place, 0x108U);
        EXPECT_EQ(specimen->order, (CKivOrder{7, 8}));
        EXPECT_EQ(specimen->reference.getID(), kReferentID);
        EXPECT_EQ(specimen->selection.getClassID(), 9);
        EXPECT_EQ(std::string(specimen->array.getBlob(), specimen->array.getLength()), "slots");
    }

    /// Stores a filled specimen and opens the file afresh.
    TKivSwizzler<Specimen> storeAndReload() {
        {
            // The block lets go of both objects before the file is reopened, so that find has to
            // load the specimen from its stored bytes.
            const auto referent = Make();
            referent->setID(kReferentID);
            db->addObject(referent);
            const auto specimen = Make();
            specimen->setID(kSpecimenID);
            Fill(specimen, referent);
            db->addObject(specimen);
        }
        db.commitAndReopen();
        return find(kSpecimenID);
    }

    static constexpr KivObjectID kReferentID = 0x0102;
    static constexpr KivObjectID kSpecimenID = 0x0103;
    ScratchDatabase db;
};

TEST_F(EveryField, IsStoredAsTheSameBytesOnEveryHost) {
    const auto specimen = storeAndReload();
    const Bytes file = ReadFile(db.path());
    // Integers are little-endian: 258, or 0x102, gives 02 01 00 00, and 4294967301, which is 2^32
    // + 5, gives the words 5 and 2. The long double is a double with its high byte first and two
    // zero bytes after it; wide text has its high bytes first as well. The native string starts
    // with its length, and the order and the list follow a count. The pointer, retired and scratch
    // take no bytes, and the third list entry, beyond the count, is absent.
    const Bytes fields =
        Hex("ff f0 feff 02010000 fefeffff 05000000 02000000"      // integers
            "0000c03f 00000000000000c0 3ff8000000000000 0000"     // floating point
            "0102030405060708090a0b0c0d0e0f10 03000000 08010000"  // GUID, class ID, mark
            "61620000 007700780079 026869"                        // texts
            "0200 07000000 08000000 02010000 0000c000"            // order, reference, no key
            "00 09000000 0000 0000c000"                           // selection
            "0200 0100 0200");                                    // count and list
    const size_t afterHeader = specimen->getMark() + 6;
    EXPECT_EQ(Slice(file, afterHeader, fields.size()), fields);

    // Blobs leave an 8-byte handle in the record, a mark and then a length, both little-endian;
    // the bytes lie at that mark. "raw" was set from text and takes its terminator along as a
    // fourth byte, whereas "slots" was created with length 5 and has none.
    size_t handle = afterHeader + fields.size();
    for (const char* digits : {"72617700", "7465787400", "006100620000", "736c6f7473"}) {
        const Bytes bytes = Hex(digits);
        EXPECT_EQ(KivLoadLittle<uint32_t>(&file[handle + 4]), bytes.size());
        EXPECT_EQ(Slice(file, KivLoadLittle<KivMark>(&file[handle]), bytes.size()), bytes);
        handle += 8;
    }
}

TEST_F(EveryField, IsReadBackCopiedAndReset) {
    const auto specimen = storeAndReload();
    ExpectFilled(specimen);
    EXPECT_EQ(specimen->list[1], 2);
    // Fill set the pointer, retired and scratch, but none of them is in the file: the first comes
    // back empty, the second 0 and the third with its initial 77.
    EXPECT_FALSE(specimen->pointer);
    EXPECT_EQ(specimen->retired, 0);
    EXPECT_EQ(specimen->scratch, 77);

    specimen->retired = 5;
    TKivSwizzler<Specimen> copy;
    specimen->clone(copy);
    ExpectFilled(copy);
    EXPECT_EQ(copy->retired, 5);
    // scratch is not copied, and the copied array must not claim the original's place in the file.
    EXPECT_EQ(copy->scratch, 0);
    EXPECT_EQ(copy->array.getMark(), 0U);

    const auto blank = Make();
    for (KivTag tag = Specimen::kFlag; tag <= Specimen::kArray; ++tag) {
        CKivMember* member = copy->getMemberByTag(tag);
        member->resetValue(copy.get(), copy);
        // A member may report a blank object unequal even to itself; then the comparison with the
        // reset copy must give false too. scratch is the exception in the other direction: reset
        // gives it 77, while a blank object has 0.
        const bool compares = member->isEqual(blank.get(), blank.get());
        EXPECT_EQ(member->isEqual(copy.get(), blank.get()), compares && tag != Specimen::kScratch)
            << tag;
    }
    EXPECT_EQ(copy->blob.getLength() + copy->array.getLength(), 0);
    EXPECT_EQ(copy->selection.getClassID(), kKivPersistID);
    // Reset must clear the reference without detaching it from the object it belongs to.
    EXPECT_EQ(copy->reference.getOwner(), copy.get());
    // Resetting the copy must not reach the original, whose blobs would be emptied if the two
    // shared storage.
    ExpectFilled(specimen);
}

TEST_F(EveryField, AKeySetLaterMovesTheRecordAndSparesItsNeighbour) {
    {
        const auto first = Make();
        const auto second = Make();
        first->setID(1001);
        second->setID(1002);
        second->number = 12345;
        db->addObject(first);
        db->addObject(second);
        db->commit();

        const TKivSwizzler<CKivKey> text(new TKivKey<PKivStringPtrType>(Specimen::kText, "abc"));
        const TKivSwizzler<CKivKey> unstorable(new CKivClassKey(Specimen::kClassID));
        // The key makes the record of first longer than it was when committed. Written in place,
        // it could run into what follows, which is why the number of second is checked afterwards.
        // blobText sits behind the key in the record, so its handle moves as well.
        ASSERT_TRUE(first->setValue(Specimen::kKey, kKivKeyType, &text));
        ASSERT_TRUE(first->setValue(Specimen::kBlobText, kKivStringType, "after"));
        // A class key is accepted in memory but is not stored: after the reload this object has no
        // key.
        ASSERT_TRUE(second->setValue(Specimen::kKey, kKivKeyType, &unstorable));
    }
    db.commitAndReopen();

    const auto first = find(1001);
    const auto second = find(1002);
    const char* text = nullptr;
    ASSERT_TRUE(first->key && first->key->getValue(kKivStringPtrType, &text));
    EXPECT_STREQ(text, "abc");
    EXPECT_STREQ(first->blobText.getText(), "after");
    EXPECT_EQ(second->number, 12345);
    EXPECT_FALSE(second->key);
    // The selection follows the key in the record; its default value shows that what was written
    // for the key had the length the reader expected.
    EXPECT_EQ(second->selection.getClassID(), kKivPersistID);
}

TEST_F(EveryField, FillsAnEntryFromTheObjectsFieldOfTheSameTag) {
    const auto specimen = storeAndReload();
    struct Entry {
        int16_t before = 0;
        char letter = 0;
        KivMark mark = 0;
    } entry;
    // fill finds the object's member by this descriptor's tag and writes the value at the
    // descriptor's own offset in the entry. The mark filled in below is the object's position in
    // the file, not the value of its place field.
    CKivCharMember(KivOffsetOf(&Entry::letter), Specimen::kLetter, "Letter")
        .fill(&entry, nullptr, specimen);
    CKivMarkMember(KivOffsetOf(&Entry::mark), kKivMarkTag, "Mark").fill(&entry, nullptr, specimen);
    EXPECT_EQ(entry.letter, '\xF0');
    EXPECT_EQ(entry.mark, specimen->getMark());
}

/// Text fields that an index files, one full to its last byte and one longer than it stores.
struct Label : TKivPersistClass<Label, CKivPersist, 201> {
    static constexpr KivTag kFixed = KivFourCharCode("fixd");
    static constexpr KivTag kNative = KivFourCharCode("natv");

    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID) {
        record = CKivRecordMember::Join(
            record, make_unique<CKivStringMember>(KivOffsetOf(&Label::fixed), kFixed, "Fixed", 8),
            make_unique<CKivNativeStringMember>(KivOffsetOf(&Label::native), kNative, "Native",
                                                10));
        return CKivPersist::CreateMetadata(record, classID);
    }

    char fixed[8] = {};
    CKivString native;
};

const bool gLabelIndexed = [] {
    Label::RegisterClass("Label");
    CKivMetaClass::AddIndex(Label::kClassID, Label::kFixed);
    CKivMetaClass::AddIndex(Label::kClassID, Label::kNative);
    return true;
}();

TEST(TextField, IsIndexedAsTheRecordHoldsIt) {
    const ScratchDatabase db;
    const auto add = [&](KivObjectID id, const char* fixed, const char* native) {
        TKivSwizzler<Label> label;
        CKivPersist::GetByClassID(label, Label::kClassID);
        label->setID(id);
        label->setValue(Label::kFixed, kKivStringType, fixed);
        label->setValue(Label::kNative, kKivStringType, native);
        db->addObject(label);
    };
    // native keeps nine characters and a terminator, so both texts come down to "abcdefghi" and
    // removal must pick the entry of 5 from two equal keys. In the other index "abcdefgh" fills
    // its eight bytes without a terminator and "abcdefg" is its beginning, so a key read too short
    // or too long would miss.
    add(5, "abcdefgh", "abcdefghijkl");
    add(6, "abcdefg", "abcdefghi");
    db.commitAndReopen();

    TKivLocalKey<TKivKey<PKivStringPtrType>> full(Label::kFixed, "abcdefgh");
    CKivSwizzler found;
    db->findObject(found, Label::kClassID, true, &full);
    ASSERT_TRUE(found);
    EXPECT_EQ(static_cast<CKivPersist*>(found.get())->getID(), 5);

    // If removal built its key in another way than adding did, the entry of 5 would stay behind
    // and show up in the order checked below.
    db->removeObject(db.find<Label>(5));
    db.commitAndReopen();
    for (const KivTag tag : {Label::kFixed, Label::kNative}) {
        EXPECT_EQ(db.idsBy(tag, Label::kClassID), std::vector<KivObjectID>{6}) << tag;
    }
}

/// Room in a real file, through which single members are written and read.
class StoredField : public testing::Test {
protected:
    // A test may leave a format whose tag map points to an array local to its body, which is gone
    // by now. The current format is put back while the database is still open, since members are
    // destroyed after this body has run.
    ~StoredField() noexcept override { useFormat(CKivFormat(0, kKivCurrentFormat)); }

    void useFormat(const CKivFormat& format) {
        stream->setInputFormat(std::make_shared<CKivFormat>(format));
        stream->setOutputFormat(stream->shareInputFormat());
    }

    // Returns what write puts at the mark, read back from the file, with the length taken from how
    // far the stream moved. Calls start at the same mark and overwrite one another, within the
    // 1024 bytes reserved. The write focus ends with the inner block, before the read focus is
    // opened.
    template <class Write>
    Bytes capture(Write write) {
        Bytes bytes;
        {
            const CKivIOFocus focus(stream, mark, kKivIOWrite);
            write();
            bytes.resize(stream->getMark() - mark);
        }
        const CKivIOFocus focus(stream, mark, kKivIORead);
        stream->readChunk(bytes.data(), static_cast<int32_t>(bytes.size()), kKivNullTag);
        return bytes;
    }

    Bytes write(CKivMember& member, const void* image) {
        return capture([&] { member.writeObject(image, stream); });
    }

    /// Checks that the member consumes exactly `bytes`.
    void read(CKivMember& member, void* image, const Bytes& bytes) {
        capture([&] { stream->writeChunk(bytes.data(), static_cast<int32_t>(bytes.size()), 0); });
        const CKivIOFocus focus(stream, mark, kKivIORead);
        member.readObject(image, stream, nullptr);
        EXPECT_EQ(stream->getMark() - mark, bytes.size());
    }

    // The database comes first because the stream and the mark are initialised from it, in order
    // of declaration.
    ScratchDatabase db;
    CKivContainerStream* stream = db->getStream();
    KivMark mark = db->getSpace(1024);
};

TEST_F(StoredField, OneThatIsNotInMemoryKeepsItsPlaceInTheRecordOnly) {
    // What stands in the record when there is no field to take a value from. With a length of 2,
    // text takes two bytes, wide text four, and a native string a single length byte of 0. A plain
    // swizzler has no bytes here, just as in a full record.
    const std::pair<KivDataType, std::string> blanks[] = {
        {kKivLongDataType, "00000000"},
        {kKivCharDataType, "00"},
        {kKivMarkDataType, "00000000"},
        {kKivClassIDDataType, "00000000"},
        {kKivStringDataType, "0000"},
        {kKivUnicodeDataType, "00000000"},
        {kKivNativeStringDataType, "00"},
        {kKivOrderDataType, "0000"},
        {kKivIDSwizzlerDataType, "00000000"},
        {kKivKeyDataType, "0000c000"},
        {kKivSelectDataType, "ff 00000080 0000 0000c000"},
        {kKivBlobDataType, "00000000 00000000"},
        {kKivLongLongDataType, "00000000 00000000"},
        {kKivLongDoubleDataType, "0000000000000000 0000"},
        {kKivGuidDataType, "00000000000000000000000000000000"},
        {kKivSwizzlerDataType, ""},
        {kKivBlobStringDataType, "00000000 00000000"},
    };
    for (const auto& [dataType, digits] : blanks) {
        SCOPED_TRACE(dataType);
        // The image is null, so that touching the field crashes.
        const std::unique_ptr<CKivMember> member(
            CKivMember::GetByDataType(dataType, kKivNotInMemory, 1, "Gone"));
        member->setStringLength(2);
        const KivBaseType type = member->getBaseType();
        EXPECT_EQ(write(*member, nullptr), Hex(digits));
        // Reading has to step over the same bytes, or whatever follows in a record would be read
        // from the wrong place.
        read(*member, nullptr, Hex(digits));
        // These calls have to notice the missing field before they use the image, and answer false
        // instead of giving a value.
        EXPECT_FALSE(member->getValue(nullptr, type, nullptr));
        EXPECT_FALSE(member->setDifferentValue(nullptr, type, member->getDefaultValuePtr()));
        EXPECT_FALSE(member->isEqual(nullptr, nullptr));
        if (CKivComplexMember* complex = member->getComplex()) complex->construct(nullptr, nullptr);
        member->resetValue(nullptr, nullptr);
        member->update(nullptr, nullptr, nullptr);
        int32_t budget = 1;
        EXPECT_TRUE(member->revert(nullptr) && member->purge(nullptr, &budget));
    }
}

TEST_F(StoredField, ACountBeyondTheCapacityIsRefused) {
    struct Holder {
        int16_t count = 0;
        int16_t entries[2] = {};
    } holder;
    // The first count is 3 for a capacity of 2, the second is -1 when read as a 16-bit integer.
    for (const char* digits : {"0300 0100 0200 0300", "ffff"}) {
        auto count = make_unique<CKivShortMember>(0, 1, "Count");
        auto list = make_unique<TKivListMember<int16_t>>(
            KivOffsetOf(&Holder::entries), 2, 2, "List", new CKivShortMember(0, 3, "Entry"));
        list->setCountMember(count.get());
        CKivRecordMember record;
        CKivRecordMember::Join(&record, std::move(count), std::move(list));
        EXPECT_KIV_FAILURE(read(record, &holder, Hex(digits)), "OS Error!");
        // After a refusal the count is 0, so code that walks the holder does not run past its two
        // entries.
        EXPECT_EQ(holder.count, 0);
    }

    CKivOrderMember orderMember(0, 1, "Order");
    CKivOrder order;
    EXPECT_KIV_FAILURE(read(orderMember, &order, Hex("0500")), "OS Error!");
}

TEST_F(StoredField, ListEntriesAreStoredFieldByFieldEvenWhenMovedAsOneRun) {
    // Alignment usually leaves padding after small; the stored entry has none and takes 2 + 4 + 4
    // + 8 + 5 = 23 bytes without the flag.
    struct Entry {
        int16_t small;
        int32_t number;
        float single;
        double twice;
        char text[5];
        uint8_t flag;
    };
    struct Holder {
        int16_t count = 2;
        // The characters behind the first text's terminator must be stored as zeros, the second
        // text fills its field without a terminator, and the third entry lies beyond the count of
        // 2.
        Entry entries[3] = {{0x0102, -2, 1.5F, -2.0, {'a', 'b', 0, 'z', 'z'}, 5},
                            {7, 8, 0, 0.5, {'v', 'w', 'x', 'y', 'z'}, 0},
                            {9, 9, 9, 9, {'q'}, 1}};
    };
    const auto listOf = [](bool withFlag) {
        auto count = make_unique<CKivShortMember>(0, 1, "Count");
        CKivRecordMember* entry = CKivRecordMember::Join(
            nullptr, make_unique<CKivShortMember>(KivOffsetOf(&Entry::small), 2, "Small"),
            make_unique<CKivLongMember>(KivOffsetOf(&Entry::number), 3, "Number"),
            make_unique<CKivFloatMember>(KivOffsetOf(&Entry::single), 4, "Single"),
            make_unique<CKivDoubleMember>(KivOffsetOf(&Entry::twice), 5, "Twice"),
            make_unique<CKivStringMember>(KivOffsetOf(&Entry::text), 6, "Text", 5));
        // A true boolean is stored as all ones, so its record goes field by field. It comes first.
        if (withFlag) {
            // A later Join puts its member ahead of those already in the record, hence the ff and
            // 00 in front of the expected entries. The flag of 5 comes out as ff, just as a 1
            // would.
            CKivRecordMember::Join(
                entry, make_unique<CKivBooleanMember>(KivOffsetOf(&Entry::flag), 7, "Flag"));
        }
        auto list = make_unique<TKivListMember<Entry>>(KivOffsetOf(&Holder::entries), 3, 8, "List",
                                                       entry->embedAs(0, 9, "Entry"));
        list->setCountMember(count.get());
        auto record = make_unique<CKivRecordMember>();
        CKivRecordMember::Join(record.get(), std::move(count), std::move(list));
        return record;
    };
    const std::string first = "0201 feffffff 0000c03f 00000000000000c0 6162000000";
    const std::string second = "0700 08000000 00000000 000000000000e03f 767778797a";
    const std::pair<bool, std::string> cases[] = {{false, first + second},
                                                  {true, "ff" + first + "00" + second}};
    for (const auto& [withFlag, entries] : cases) {
        SCOPED_TRACE(withFlag);
        const auto record = listOf(withFlag);
        const Holder holder;
        EXPECT_EQ(write(*record, &holder), Hex("0200" + entries));

        Holder loaded;
        loaded.count = 0;
        // Entries 0 and 1 start as copies of entry 2, so the values checked below must come from
        // the bytes read.
        loaded.entries[0] = loaded.entries[1] = loaded.entries[2];
        read(*record, &loaded, Hex("0200" + entries));
        EXPECT_EQ(loaded.count, 2);
        EXPECT_EQ(loaded.entries[0].number, -2);
        EXPECT_EQ(loaded.entries[0].twice, -2.0);
        EXPECT_EQ(std::string(loaded.entries[0].text, 5), std::string("ab\0\0\0", 5));
        EXPECT_EQ(std::string(loaded.entries[1].text, 5), "vwxyz");
        EXPECT_EQ(loaded.entries[1].single, 0.0F);
        EXPECT_EQ(loaded.entries[2].small, 9) << "only live entries are read";
    }
}

TEST_F(StoredField, OldFormatsAreRenumberedWhenReadButNotWhenWritten) {
    // An empty pair ends the map. Its entry for "ID  " has no effect: the bytes 20 20 44 49 are
    // read as the identity tag and not as 7, so the library's own renumbering takes precedence. 5
    // becomes 6 through this map, and 8 stays 8.
    CKivTagMap ownTags[] = {{5, 6}, {KivFourCharCode("ID  "), 7}, {}};
    CKivFormat old(0, kKivFormat501);
    old.fTagMap = ownTags;
    useFormat(old);

    CKivClassIDMember classIDMember(0, 1, "Class");
    CKivTagMember tagMember(0, 1, "Tag");
    uint32_t number = 0;
    read(classIDMember, &number, Hex("03000000"));
    // Class 3 of the old format is read as 0x81000093, but writing puts down the current number
    // and does not map it back.
    EXPECT_EQ(number, 0x81000093);
    EXPECT_EQ(write(classIDMember, &number), Hex("93000081"));
    for (const auto& [digits, tag] : {std::pair{"20204449", kKivIdentityTag},
                                      std::pair{"05000000", 6U}, std::pair{"08000000", 8U}}) {
        read(tagMember, &number, Hex(digits));
        EXPECT_EQ(number, tag);
    }

    CKivOrderMember orderMember(0, 1, "Order");
    CKivOrder order{7, 8};
    // The old form holds one tag without a count, so the 8 is dropped. On reading, either of the
    // two tags below gives the identity order.
    EXPECT_EQ(write(orderMember, &order), Hex("07000000"));
    for (const char* digits : {"0000c000", "20204449"}) {
        read(orderMember, &order, Hex(digits));
        EXPECT_EQ(order, CKivOrder{kKivIdentityTag});
    }
}

TEST_F(StoredField, ListEntriesWithAStoredFormOfTheirOwnAreStoredOneByOne) {
    CKivTagMap ownTags[] = {{5, 6}, {}};
    CKivFormat old(0, kKivFormat501);
    old.fTagMap = ownTags;
    useFormat(old);
    struct Holder {
        int16_t count = 2;
        // The tag map turns 5 into 6, and 3 is a class ID that the old format renumbers, so
        // loading the entries as one run of plain integers would give other results.
        uint32_t entries[2] = {5, 3};
    };
    // Functions instead of members, because a round needs two of a kind: one goes into the list
    // and one handles single entries for comparison.
    const std::function<CKivMember*()> entryMembers[] = {
        [] { return new CKivClassIDMember(0, 3, "Class"); },
        [] { return new CKivTagMember(0, 3, "Tag"); },
        [] { return new CKivObjectIDMember(0, 3, "Identity"); },
        [] { return new CKivVersionMember(0, 3, "Version"); },
    };
    for (const auto& makeEntry : entryMembers) {
        const std::unique_ptr<CKivMember> entry(makeEntry());
        SCOPED_TRACE(entry->getName());
        auto count = make_unique<CKivShortMember>(0, 1, "Count");
        auto list = make_unique<TKivListMember<uint32_t>>(KivOffsetOf(&Holder::entries), 2, 8,
                                                          "List", makeEntry());
        list->setCountMember(count.get());
        CKivRecordMember record;
        CKivRecordMember::Join(&record, std::move(count), std::move(list));

        const Holder holder;
        // The list must equal its count followed by what the entry member writes for each value
        // alone.
        Bytes expected = Hex("0200");
        for (const uint32_t& value : holder.entries) {
            const Bytes one = write(*entry, &value);
            expected.insert(expected.end(), one.begin(), one.end());
        }
        EXPECT_EQ(write(record, &holder), expected);

        Holder loaded;
        read(record, &loaded, expected);
        for (size_t index = 0; index < 2; ++index) {
            const Bytes one = write(*entry, &holder.entries[index]);
            uint32_t alone = holder.entries[index];
            read(*entry, &alone, one);
            EXPECT_EQ(loaded.entries[index], alone) << index;
        }
    }
}

TEST_F(StoredField, AWideIntegerHasNoHighWordBeforeVersionFive) {
    // The second value, 5, is the low word and is written first; version 4 writes nothing else.
    const EKivLongLong value{2, 5};
    EXPECT_EQ(capture([&] { value.writeObject(stream, 5, 1); }), Hex("05000000 02000000"));
    EXPECT_EQ(capture([&] { value.writeObject(stream, 4, 1); }), Hex("05000000"));

    EKivLongLong loaded{7, 0};
    // The last capture left just the low word at the mark, with 02000000 from the first one still
    // behind it. Reading as version 4 must stop after the low word and keep the 7; reading on
    // would give 2.
    const CKivIOFocus focus(stream, mark, kKivIORead);
    loaded.readObject(stream, 4, 1);
    EXPECT_EQ(loaded, (EKivLongLong{7, 5}));
}

}  // namespace
