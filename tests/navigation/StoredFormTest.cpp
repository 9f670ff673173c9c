/*
 * Checks the bytes that sets, keys, selections and queries leave in a database file, in current
 * and older layouts. Write and Read send a single value through the database's own stream at
 * kScratch, so that the expected bytes can be spelled out, while Patch alters a closed file to
 * show that damage is refused on loading. The last cases take whole sets through a change of mark
 * size and through a filter file. Numbers are stored low byte first, and getFileLength gives the
 * space reserved, which can exceed what is written.
 */
#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>

#include "kiv/keys/ComplexKey.h"
#include "kiv/keys/TextKey.h"
#include "kiv/objectmodel/Format.h"
#include "kiv/storage/Filter.h"
#include "kiv/storage/IOState.h"
#include "tests/navigation/Fixtures.h"
#include "tests/support/ExpectFailure.h"

namespace {

using Bytes = std::vector<uint8_t>;

/// Past the header of an empty database, whose stream serves as scratch space.
constexpr KivMark kScratch = 1024;

// Returns the bytes that writeObject produces. Their number is the distance the stream's mark has
// moved from kScratch. The inner block ends the writing focus before the reading one begins.
template <class Value>
Bytes Write(CKivContainerStream* stream, const Value& value) {
    Bytes bytes;
    {
        const CKivIOFocus focus(stream, kScratch, kKivIOWrite);
        value.writeObject(stream, kKivNullTag);
        bytes.resize(stream->getMark() - kScratch);
    }
    const CKivIOFocus focus(stream, kScratch, kKivIORead);
    stream->readChunk(bytes.data(), static_cast<int32_t>(bytes.size()), kKivNullTag);
    return bytes;
}

template <class Value>
void Read(CKivContainerStream* stream, Value& value) {
    const CKivIOFocus focus(stream, kScratch, kKivIORead);
    value.readObject(stream, kKivNullTag);
}

void Patch(const ScratchDatabase& db, KivMark mark, const Bytes& bytes) {
    // Opening for input as well as output keeps the rest of the file; output alone would truncate
    // it. The caller closes the database first.
    std::fstream file(db.path(), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(mark);
    for (const uint8_t byte : bytes) file.put(static_cast<char>(byte));
}

TEST(StoredForm, ASetIsLaidOutAsEachFormatHasIt) {
    const struct {
        CKivFormat format;
        Bytes bytes;
        // Larger than the number of bytes written: 28 of 42, 22 of 26 and 8 of 12.
        int32_t reserved;
    } cases[] = {
        // Mark, leaf class, count, order, object class, random, duplicates, target.
        {{0, kKivFormat600, true, false, false, false},
         {0,   0,   0,   0,   0xA0, 0, 0x5A, 0x81, 0,    0, 0, 0, 1, 0,
          'u', 'l', 'a', 'v', 0x2A, 3, 0,    0,    0xFF, 0, 0, 0, 0, 0},
         42},
        // Count, mark, order, object class, random, duplicates, target.
        {{0, kKivFormat501, true, false, true, true},
         {0, 0, 0, 0, 0, 0, 0, 0, 'u', 'l', 'a', 'v', 0x2A, 3, 0, 0, 0xFF, 0, 0, 0, 0, 0},
         26},
        // Count, mark.
        {{0, kKivFormat400, true, false, false, false}, Bytes(8, 0), 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format.fKivFormat);
        const ScratchDatabase db;
        CKivContainerStream* stream = db->getStream();
        stream->setInputFormat(std::make_shared<CKivFormat>(c.format));
        stream->setOutputFormat(stream->shareInputFormat());

        // In the expected bytes kValueTag is spelled backwards, low byte first, and 0x2A, 3 is
        // 0x032A or 810, the class ID of Item.
        const EKivSet set(nullptr, Item::kClassID, 0, kValueTag, false, true);
        EXPECT_EQ(Write(stream, set), c.bytes);
        EXPECT_EQ(set.getFileLength(&c.format), c.reserved);
        EKivSet copy;
        Read(stream, copy);
        // The oldest of these layouts stores only count and mark, so the copy keeps its defaults
        // there: not random, an empty order, and kKivPersistID as object class.
        const bool described = c.format.fKivFormat > kKivFormat400;
        EXPECT_EQ(copy.isRandom(), described);
        EXPECT_EQ(copy.getOrder(), described ? CKivOrder{kValueTag} : CKivOrder());
        EXPECT_EQ(copy.getObjClassID(), described ? Item::kClassID : kKivPersistID);
        EXPECT_EQ(copy.getLeafClassID(),
                  c.format.isLegacy() ? kKivIDListClassID : set.getLeafClassID());
    }
}

TEST(StoredForm, NumbersSetsAndQueriesAreStoredAsTheFormatPageSays) {
    const ScratchDatabase db;
    CKivContainerStream* stream = db->getStream();
    const CKivFormat* format = stream->getOutputFormat();

    // A 64-bit integer is its low 31 bits and then the rest: 4554 * 2^31 + 665873165.
    const TKivTypeKey<PKivLongLongType> wide(kValueTag, EKivLongLong::FromNumber(9780306406157));
    const Bytes key = Write(stream, wide);
    // 665873165 is 0x27B06B0D and 4554 is 0x11CA; each part takes four bytes.
    EXPECT_EQ(Bytes(key.end() - 8, key.end()), (Bytes{0x0D, 0x6B, 0xB0, 0x27, 0xCA, 0x11, 0, 0}));
    // Reserved: 16 bytes and the value; 18 and the text field for a text key; 19 and the terms.
    const TKivSwizzler<CKivAndKey> both = new CKivAndKey;
    both->addTerm(LongKey(kValueTag, 1));
    both->addTerm(TKivSwizzler<CKivKey>(new TKivKey<PKivStringPtrType>(kNameTag, "a")));
    EXPECT_EQ(wide.getFileLength(format), 24);
    // The long key reserves 16 + 4 = 20 bytes and the text key 18 + 256 = 274, however short its
    // text.
    EXPECT_EQ(both->getFileLength(format), 19 + 20 + 274);

    // A set made with the defaults orders its tree by the members' IDs as 32-bit values.
    const Bytes set = Write(stream, EKivSet());
    EXPECT_EQ(Bytes(set.begin() + 4, set.begin() + 22),
              (Bytes{0xA0, 0, 0x5A, 0x81, 0, 0, 0, 0, 1, 0, 0, 0, 0xC1, 0x5A, 0, 0, 0, 0x80}));

    // A query stores its flag, and its selection begins with the same flag and goes on with the
    // class ID. Reserved: 13 bytes, four sets and the selection with its key.
    const TKivSwizzler<CKivQuery> query = new CKivQuery(Item::kClassID, true, nullptr, nullptr);
    db->addObject(query);
    db.commit();
    const Bytes file = ReadFile(db.path());
    const KivMark mark = query->getMark();
    // No list was added, so the selection starts right at 13. The 4 * 42 bytes below are reserved
    // for sets whether or not the query has them.
    const uint32_t selection = mark + 13;
    EXPECT_EQ(file[mark + 8], 0xFF);
    EXPECT_EQ(file[selection], 0xFF);
    EXPECT_EQ(Bytes(file.begin() + selection + 1, file.begin() + selection + 5),
              (Bytes{0x2A, 3, 0, 0}));  // 810
    EXPECT_EQ(query->getFileLength(format), 13 + 4 * 42 + 29);
}

TEST(StoredForm, ASelectionSaysWhetherAKeyFollows) {
    const ScratchDatabase db;
    CKivContainerStream* stream = db->getStream();
    const CKivSelect plain(Item::kClassID, true, nullptr, kValueTag);
    EXPECT_EQ(Write(stream, plain),
              (Bytes{0xFF, 0x2A, 3, 0, 0, 1, 0, 'u', 'l', 'a', 'v', 0, 0, 0xC0, 0}));
    EXPECT_EQ(plain.getFileLength(stream->getOutputFormat()), 29);
    // The object read into starts with a key of its own, so the null below shows that reading
    // clears it when the stored selection has none.
    CKivSelect read(0, false, LongKey(kAgeTag, 1));
    Read(stream, read);
    EXPECT_EQ(read.getKey(), nullptr);

    Write(stream, CKivSelect(Item::kClassID, true, LongKey(kKivNullTag, 7)));
    Read(stream, read);
    int32_t value = 0;
    ASSERT_NE(read.getKey(), nullptr);
    read.getKey()->getValue(kKivLongType, &value);
    EXPECT_EQ(value, 7);
}

TEST(StoredForm, ADamagedQueryIsRefused) {
    // The record begins with the flag word and the version. Then come the list count, "Deeply",
    // the target, and the first list with its mark and leaf class.
    const struct {
        const char* name;
        KivMark offset;
        // The list count takes two bytes: {5, 0} is 5, more than the four sets a query reserves
        // room for, and {0xFF, 0xFF} is -1.
        Bytes bytes;
    } cases[] = {
        {"five lists", 6, {5, 0}},
        {"negative count", 6, {0xFF, 0xFF}},
        {"branches as leaves", 19, {0x80, 0, 0, 0x81}},
        {"objects as leaves", 19, {50, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScratchDatabase db;
        const TKivSwizzler<CKivQuery> query = db.add<CKivQuery>();
        query->addList(kKivIdentityTag);
        db.commit();
        // The mark is taken while the database is open, and the file is patched while it is
        // closed. The failure is expected when find loads the query, not when the database opens.
        const KivMark mark = query->getMark();
        db->close();
        Patch(db, mark + c.offset, c.bytes);
        db.open(kKivReadPermission);
        EXPECT_KIV_FAILURE(db.find<CKivQuery>(query->getID()), "OS Error!");
    }
}

/// While it lives, databases are written with marks of eight bytes.
class WideMarks : public CKivFormatMgr {
public:
    WideMarks() : CKivFormatMgr(1, 0) {}

    CKivFormat* getFormat(CKivStream* stream, bool forOutput, uint32_t kivFormat,
                          uint32_t userFormat) override {
        CKivFormat* format = CKivFormatMgr::getFormat(stream, forOutput, kivFormat, userFormat);
        // Only the format asked for output is widened. Reading keeps the mark size that the base
        // class gives, so a file with narrower marks can still be opened.
        if (forOutput) format->fMarkSize = 8;
        return format;
    }
};

Values AgesInList(const CKivQuery* query, int16_t list) {
    TKivSwizzler<CKivIterator> cursor;
    query->getIterator(cursor, list, nullptr);
    return ValuesOf(cursor, kAgeTag);
}

TEST(StoredForm, SetsAndQueriesComeThroughAChangeOfLayout) {
    const ScratchDatabase db;
    // Each score is the negated age, so the list sorted by score runs through the ages backwards.
    for (const int32_t age : Sequence(60)) db.addPerson(age, "", -age);
    const TKivSwizzler<CKivQuery> query =
        db.add<CKivQuery>(Person::kClassID, true, nullptr, nullptr);
    query->addList(kAgeTag);
    query->addList(kScoreTag);
    TKivSwizzler<CKivIterator> progress;
    query->execute(db, progress);
    const TKivSwizzler<Box> box = db.add<Box>();
    Fill(db, box->items(), Sequence(70));
    const KivObjectID queryID = query->getID();
    const KivObjectID boxID = box->getID();
    db.commit();
    db->close();
    {
        // The manager must exist before the open that is to use it, and the database is closed
        // before it is destroyed. The open that follows has to read the file without its help.
        const WideMarks manager;
        db.open();
        EXPECT_EQ(db->getOutputFormat()->fMarkSize, 8);
        db->close();
    }
    db.open();
    Values ages = Sequence(60);
    EXPECT_EQ(AgesInList(db.find<CKivQuery>(queryID), 0), ages);
    std::reverse(ages.begin(), ages.end());
    EXPECT_EQ(AgesInList(db.find<CKivQuery>(queryID), 1), ages);
    EXPECT_EQ(ValuesOf(db.find<Box>(boxID)->items()), Sequence(70));
}

/// Carries values as the file stream encodes them.
class PlainFilter : public CKivFilter {
public:
    using CKivFilter::CKivFilter;
    void readNextObject(TKivSwizzler<CKivPersist>&, CKivDatabase*, int32_t, uint32_t,
                        uint32_t) override {}
};

TEST(StoredForm, AFilterCarriesTheMembersOfASet) {
    const ScratchDatabase db;
    const TKivSwizzler<Box> source = db.add<Box>();
    const auto items = Fill(db, source->items(), Sequence(40));
    const CKivString path(db.directory().file("export").c_str());
    PlainFilter filter(&path);
    filter.setFormats(kKivCurrentFormat, 0);
    filter.create();
    filter.open(kKivReadWritePermission);
    source->items().writeObject(&filter, kItemsTag);
    filter.close();

    const TKivSwizzler<Box> copy = new Box;
    filter.open(kKivReadPermission);
    copy->items().readObject(&filter, kItemsTag);
    // The copy was read while it was in no database. Adding it gives each item a second use beside
    // the source's, which shows that the filter carried references to the same items and not new
    // ones.
    db->addObject(copy);
    EXPECT_EQ(ValuesOf(copy->items()), Sequence(40));
    EXPECT_EQ(items.back()->getUseCnt(), 2);
}

}  // namespace
