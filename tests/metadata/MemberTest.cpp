/*
 * Drives field descriptors directly on local variables and small structs, with no database open. A
 * descriptor holds an offset, a tag and a name and is handed the address of the object, so offset
 * 0 lets a bare variable stand as the field. The tests go from single values through text and
 * blobs to records, format alternatives and lists, which work through the descriptors they
 * contain.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kiv/metadata/BlobMember.h"
#include "kiv/metadata/FormatMember.h"
#include "kiv/metadata/ListMember.h"
#include "kiv/metadata/StringMember.h"
#include "kiv/metadata/TypeMember.h"
#include "kiv/storage/BlobString.h"
#include "kiv/storage/BlobStringMember.h"
#include "kiv/storage/String.h"
#include "tests/support/ExpectFailure.h"

namespace {

using std::make_unique;

TEST(MemberFactory, MakesTheDescriptorOfADataTypeOrFails) {
    const std::pair<KivDataType, KivDataType> reportsAnother[] = {
        {0x54C0, 0x56C0}, {0x5AC1, 0x5AC0}, {0x94C0, 0x95C0}, {0xB4C0, 0xB5C0}, {0xE4C0, 0x9CC0}};
    const auto made = [](KivDataType type) {
        return std::unique_ptr<CKivMember>(CKivMember::GetByDataType(type, 8, 1, "Field"));
    };
    for (const auto& [asked, reported] : reportsAnother) {
        EXPECT_EQ(made(asked)->getDataType(), reported);
    }
    for (const KivDataType type :
         {0x10C0, 0x20C0, 0x50C0, 0x52C0, 0x56C0, 0x58C0, 0x5AC0, 0x5AC2,
          0x5AC3, 0x5EC0, 0x64C0, 0x68C0, 0x6CC0, 0x98C0, 0x9CC0, 0xB8C0,
          0xE0C1, 0xE2C0, 0xE8C0, 0xEAC0, 0xECC0, 0xEEC0, 0xEEC1, 0xF2C0}) {
        EXPECT_EQ(made(type)->getDataType(), type);
    }
    // 0x95C0 is refused here although the descriptor made for 0x94C0 reports it, so a reported
    // type cannot in general be passed back to the factory.
    for (const KivDataType type : {0x00C0, 0x58C1, 0x95C0, 0xD0C0}) {
        EXPECT_KIV_FAILURE(made(type), "OS Error!");
    }
}

TEST(TypeMember, TellsWhetherAValueChanged) {
    CKivLongMember number(0, 1, "Number", 42);
    int32_t field = 7;
    EXPECT_FALSE(number.setDifferentValue(&field, kKivStringType, "7"));
    EXPECT_TRUE(number.setDifferentValue(&field, kKivStringType, "8"));
    // False also stands for a type the member cannot take: the field keeps its 8, and the caller
    // cannot tell this from an equal value.
    EXPECT_FALSE(number.setDifferentValue(&field, kKivCharType, "9"));
    EXPECT_EQ(field, 8);
    number.resetValue(&field, nullptr);
    EXPECT_EQ(field, 42);

    float real = NAN;
    const float nan = NAN;
    // NaN is unequal to itself, so putting NaN over NaN counts as a change.
    EXPECT_TRUE(CKivFloatMember(0, 1, "Real").setDifferentValue(&real, kKivFloatType, &nan));

    // A long double comes back from a file as a double, and must still equal what was set.
    long double reloaded = 0.1;
    const long double given = 0.1L;
    CKivLongDoubleMember extended(0, 1, "Extended");
    EXPECT_TRUE(extended.isEqual(&reloaded, &given));
    EXPECT_FALSE(extended.setDifferentValue(&reloaded, kKivLongDoubleType, &given));
}

TEST(TypeMember, ABooleanFieldIsGivenZeroOrOneWhateverByteComes) {
    CKivBooleanMember flag(0, 1, "Flag");
    for (const uint8_t given : {0x00, 0x01, 0x02, 0x80, 0xFF}) {
        uint8_t field = 0x55;
        EXPECT_TRUE(flag.setValue(&field, kKivBooleanType, &given));
        EXPECT_EQ(field, given != 0 ? 1 : 0) << int{given};
        // The given byte has to be reduced to 0 or 1 before it is compared; otherwise 0xFF against
        // a stored 1 would look like a change.
        EXPECT_FALSE(flag.isDifferentValue(&field, kKivBooleanType, &given)) << int{given};
    }
    // The field of a C++ bool, which may hold no other byte.
    bool set = false;
    const uint8_t anyTrue = 0xFF;
    EXPECT_TRUE(flag.setDifferentValue(&set, kKivBooleanType, &anyTrue));
    EXPECT_TRUE(set);
}

TEST(TextMember, CutsTextOfAnyFormToItsField) {
    const std::string narrow(300, '7');
    const std::u16string wide(300, u'7');
    const char* narrowPointer = narrow.c_str();
    const char16_t* widePointer = wide.c_str();
    EKivBlob blob;
    blob.createBlob(narrow.data(), 300);
    const EKivBlob* blobPointer = &blob;
    const int32_t number = 777777777;
    const std::pair<KivBaseType, const void*> sources[] = {
        {kKivStringType, narrowPointer}, {kKivStringPtrType, &narrowPointer},
        {kKivUnicodeType, widePointer},  {kKivUnicodePtrType, &widePointer},
        {kKivBlobType, &blobPointer},    {kKivLongType, &number}};

    for (const auto& [type, source] : sources) {
        SCOPED_TRACE(int{type});
        // The field is the four dots; "next" plays the neighbour that an overlong write would
        // damage.
        char bytes[] = "....next";
        char16_t units[] = u"....next";
        CKivString native;
        EXPECT_TRUE(CKivStringMember(0, 1, "", 4).setValue(bytes, type, source));
        EXPECT_TRUE(CKivUnicodeMember(0, 1, "", 4).setValue(units, type, source));
        EXPECT_TRUE(CKivNativeStringMember(0, 1, "", 4).setValue(&native, type, source));
        // Four characters fill the field and leave no room for a terminator, so reading on runs
        // into the neighbour. The native string counts the terminator within its length of 4 and
        // so keeps three characters.
        EXPECT_STREQ(bytes, "7777next");
        EXPECT_EQ(std::u16string(units), u"7777next");
        EXPECT_STREQ(native.c_str(), "777");
    }
}

TEST(TextMember, AFullFieldGoesOutTerminated) {
    const CKivStringMember member(0, 1, "", 4);
    const char* first = nullptr;
    const char* second = nullptr;
    int32_t number = 0;
    char copy[] = "......";
    ASSERT_TRUE(member.getValue("12345678", kKivStringPtrType, &first));
    // Both pointers are checked after this second call, so it must not reuse the terminated copy
    // behind the first.
    ASSERT_TRUE(member.getValue("abcdefgh", kKivStringPtrType, &second));
    ASSERT_TRUE(member.getValue("12345678", kKivLongType, &number));
    // As plain text the four characters are copied without a terminator, so the caller's buffer
    // must already hold one: the dots after "1234" remain.
    ASSERT_TRUE(member.getValue("12345678", kKivStringType, copy));
    EXPECT_STREQ(first, "1234");
    EXPECT_STREQ(second, "abcd");
    EXPECT_EQ(number, 1234);
    EXPECT_STREQ(copy, "1234..");
    EXPECT_TRUE(member.isEqual("abcdX", "abcdY"));
    EXPECT_TRUE(member.isEqual("a\0bb", "a\0cc"));
    EXPECT_FALSE(member.isEqual("abc", "abcd"));

    const char16_t* units = nullptr;
    ASSERT_TRUE(CKivUnicodeMember(0, 1, "", 2).getValue(u"wxyz", kKivUnicodePtrType, &units));
    EXPECT_EQ(std::u16string(units), u"wx");
}

TEST(TextMember, LengthStaysWithinOneTo255) {
    // The constructor cuts 300 to 255 units, which take 510 bytes in the file. The setter is
    // different: -1 and 256 are ignored and leave 10 in force, while 0 selects the maximum of 255.
    CKivUnicodeMember member(0, 1, "", 300);
    EXPECT_EQ(member.getFileLength(nullptr, nullptr), 510);
    for (const int16_t length : {10, -1, 256}) member.setStringLength(length);
    EXPECT_EQ(member.getStringLength(), 10);
    member.setStringLength(0);
    EXPECT_EQ(member.getStringLength(), 255);
}

TEST(BlobMember, BlobTextKeepsItsOwnWidth) {
    EKivUnicode wide;
    EKivString narrow;
    CKivBlobUnicodeMember wideMember(0, 1, "Wide");
    ASSERT_TRUE(wideMember.setValue(&wide, kKivStringType, "ab"));
    // The length counts bytes and includes the terminator: three units of two bytes.
    EXPECT_EQ(wide.getLength(), 6);
    EXPECT_TRUE(wide == u"ab");
    ASSERT_TRUE(wideMember.getValue(&wide, kKivBlobStringType, &narrow));
    EXPECT_TRUE(narrow == "ab");

    ASSERT_TRUE(CKivBlobStringMember(0, 1, "").setValue(&narrow, kKivUnicodeType, u"xyz"));
    EXPECT_TRUE(narrow == "xyz");
}

TEST(BlobMember, LocksNestForEachObject) {
    struct Holder {
        int64_t before = 0;
        EKivBlob blob;
    } first, second;
    CKivBlobMember member(KivOffsetOf(&Holder::blob), 1, "Blob", "abc", 3, false, true);
    member.lock(&first);
    member.lock(&first);
    member.lock(&second);
    // Reset replaces the bytes while two locks are held and must keep their count: one unlock
    // still leaves this blob locked. The count belongs to the object, since the same member also
    // locks the second holder.
    member.resetValue(&first, nullptr);
    member.unlock(&first);
    member.unlock(&second);
    EXPECT_TRUE(first.blob.isLocked());
    EXPECT_FALSE(second.blob.isLocked());
    member.unlock(&first);
    EXPECT_FALSE(first.blob.isLocked());
    EXPECT_EQ(std::string(first.blob.getBlob(), first.blob.getLength()), "abc");
}

TEST(BlobMember, OrphaningGivesItItsDefaultBytes) {
    struct Holder {
        int64_t before = 0;
        EKivBlob blob;
    } holder;
    holder.blob.createBlob("wxyz", 4);
    CKivBlobMember member(KivOffsetOf(&Holder::blob), 1, "Blob", "abc", 3, false, true);
    CKivPersist owner;
    member.orphanAll(&holder, &owner, true);
    EXPECT_EQ(std::string(holder.blob.getBlob(), holder.blob.getLength()), "abc");
}

// Described by offsets from its own start, to which the embedding record has to add its place in
// Outer.
struct Inner {
    int32_t number = 0;
    EKivBlob blob;
};

struct Outer {
    int32_t number = 0;
    Inner inner;
    EKivBlob wrapped;
    EKivBlob last;
};

// Tags 1 to 4 describe Outer; 10 and 11 are nested in the record for inner. Joining to null makes
// a new record, while joining to an existing one extends it in place, so that result can be
// ignored. The second validate follows a format change to tag 3, so callers get a record altered
// after its first validation.
std::unique_ptr<CKivRecordMember> DescribeOuter() {
    std::unique_ptr<CKivRecordMember> inner(
        CKivRecordMember::Join(nullptr, make_unique<CKivLongMember>(0, 10, "Inner number"),
                               make_unique<CKivBlobMember>(KivOffsetOf(&Inner::blob), 11, "Blob"))
            ->embedAs(KivOffsetOf(&Outer::inner), 2, nullptr));
    CKivRecordMember* record = CKivRecordMember::Join(
        nullptr, make_unique<CKivBlobMember>(KivOffsetOf(&Outer::wrapped), 3, "Wrapped"),
        make_unique<CKivBlobMember>(KivOffsetOf(&Outer::last), 4, "Last"));
    CKivRecordMember::Join(record, std::move(inner), make_unique<CKivLongMember>(0, 1, "Number"));
    record->validate();
    record->setMemberFormat(3, 0, 9, 0x600, 0x600);
    record->validate();
    return std::unique_ptr<CKivRecordMember>(record);
}

TEST(RecordMember, EmbeddedAndWrappedFieldsAreReachedAtTheirOwnPlace) {
    const auto record = DescribeOuter();
    CKivPersist owner;
    Outer made;
    // The record gives the first complex member, each member gives the next, and null ends the
    // chain. The blob in inner is constructed through the embedded record.
    for (CKivComplexMember* member = record->getComplexMembers(); member != nullptr;
         member = member->getComplexMembers()) {
        member->construct(&made, &owner);
    }
    EXPECT_EQ(made.inner.blob.getOwner(), &owner);
    EXPECT_EQ(made.wrapped.getOwner(), &owner);
    EXPECT_EQ(made.last.getOwner(), &owner);

    Outer source;
    source.number = 1;
    source.inner.number = 2;
    source.wrapped.createBlob("abc", 3);
    record->update(&made, nullptr, &source);
    EXPECT_EQ(made.number, 1);
    EXPECT_EQ(made.inner.number, 2);
    EXPECT_EQ(made.wrapped.getLength(), 3);

    auto* inner = static_cast<CKivRecordMember*>(record->getEmbeddedMemberByTag(2));
    // The embedded member is given the whole Outer, not the address of inner, because it adds its
    // own offset.
    ASSERT_TRUE(inner->setEmbeddedValue(&made, 10, kKivStringType, "5"));
    EXPECT_EQ(made.inner.number, 5);
}

TEST(RecordMember, FindsOnlyItsOwnMembers) {
    const auto record = DescribeOuter();
    EXPECT_EQ(record->getEmbeddedMemberByTag(10), nullptr);
    EXPECT_EQ(record->getEmbeddedMemberByName("Last")->getTag(), 4U);
    EXPECT_EQ(record->getEmbeddedMemberByName("last"), nullptr);
    EXPECT_EQ(record->getMemberByOffset(0)->getTag(), 1U);
    EXPECT_EQ(record->getMemberByOffset(KivOffsetOf(&Outer::last))->getTag(), 4U);
    // Inner::blob within Inner and inner within Outer both follow one int32_t and so share an
    // offset. The lookup returns neither the nested blob nor the embedded record.
    EXPECT_EQ(record->getMemberByOffset(KivOffsetOf(&Inner::blob)), nullptr);
    EXPECT_EQ(record->getEmbeddedTagDataType(3), kKivBlobDataType);
    EXPECT_EQ(record->getEmbeddedTagDataType(10), kKivNullDataType);

    Outer outer;
    int32_t number = 0;
    // Reading by tag before the removal means that anything remembered from this lookup would show
    // in the same read afterwards.
    EXPECT_TRUE(record->getEmbeddedValue(&outer, 1, kKivLongType, &number));
    EXPECT_NE(record->getValuedMemberByTag(1), nullptr);
    EXPECT_TRUE(record->removeEmbeddedMemberByTag(1));
    EXPECT_TRUE(record->removeEmbeddedMemberByTag(2));
    EXPECT_FALSE(record->removeEmbeddedMemberByTag(1));
    EXPECT_FALSE(record->getEmbeddedValue(&outer, 1, kKivLongType, &number));
    EXPECT_EQ(record->getComplexMembers()->getTag(), 3U);

    const KivTag tags[] = {3, 4, kKivNullTag};
    for (uint32_t position = 0; position < std::size(tags); ++position) {
        uint32_t index = position;
        EXPECT_EQ(record->getEmbeddedTag(index), tags[position]);
    }
}

TEST(FormatMember, TakesTheFirstAlternativeThatCoversBothFormats) {
    // New covers engine formats 0x500 to 0x600 and Old 0x300 to 0x500, bounds included. The user
    // range 2 to 3 set below applies to New alone: at 0x500 user 2 gets New because it comes
    // first, and user 4 falls through to Old. User 1 at 0x600 fits neither, which yields a NoOp
    // member instead of null.
    CKivFormatMember member(
        make_unique<CKivLongMember>(0, 1, "New"), 0x500, 0x600,
        make_unique<CKivFormatMember>(make_unique<CKivLongMember>(0, 1, "Old"), 0x300, 0x500));
    member.setUserFormats(2, 3);
    const struct {
        uint32_t user, engine;
        const char* name;
    } cases[] = {{2, 0x500, "New"}, {3, 0x600, "New"},  {4, 0x500, "Old"},
                 {2, 0x300, "Old"}, {1, 0x600, "NoOp"}, {2, 0x200, "NoOp"}};
    for (const auto& c : cases) EXPECT_STREQ(member.getMember(c.user, c.engine)->getName(), c.name);
}

TEST(ListMember, ReachesOnlyTheLiveEntries) {
    struct Holder {
        int16_t count = 2;
        int32_t entries[3] = {1, 2, 3};
    } holder;
    CKivShortMember count(0, 1, "Count");
    // Capacity 3, tag 2, and entries that default to 9. The count member is declared first, so it
    // outlives the list that refers to it.
    TKivListMember<int32_t> list(KivOffsetOf(&Holder::entries), 3, 2, "List",
                                 new CKivLongMember(0, 3, "Entry", 9));
    list.setCountMember(&count);
    list.resetValue(&holder, nullptr);
    EXPECT_EQ(holder.entries[1], 9);
    // The length is that of the full capacity, 3 * 4 bytes.
    EXPECT_EQ(list.getFileLength(&holder, nullptr), 12);

    int32_t value = 0;
    // An entry is addressed by index and by the tag of a member in it. Index 2 is past the count
    // but within the capacity, and still holds 3 because the reset stopped at the count. Tag 4
    // belongs to no entry member, so that read fails and leaves value alone.
    EXPECT_TRUE(list.getEntryValue(&holder, 2, 3, kKivLongType, &value));
    EXPECT_FALSE(list.getEntryValue(&holder, 0, 4, kKivLongType, &value));
    EXPECT_EQ(value, 3);
}

}  // namespace
