/*
 * Tests blobs from their bytes in memory to their extents in the file. A document class with a
 * raw, a narrow and a wide blob serves most cases: a test fills a body, adds the document,
 * commits, reverts or reopens, and compares the bytes. The checks follow two resources along the
 * way, the extent a blob holds and the memory counted in FCacheUsed. Later tests cover failed
 * writes, exhausted budgets, the stored layout, and the comparison and joining of texts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "kiv/Storage.h"
#include "tests/storage/ScratchFile.h"
#include "tests/support/ExpectFailure.h"
#include "tests/support/TestDatabase.h"

namespace {

class Document : public TKivPersistClass<Document, CKivPersist, 301> {
public:
    Document() { title.setText("untitled"); }

    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID) {
        record = CKivRecordMember::Join(
            record,
            std::make_unique<CKivBlobMember>(KivOffsetOf(&Document::body), KivFourCharCode("body"),
                                             "Body"),
            std::make_unique<CKivBlobStringMember>(KivOffsetOf(&Document::title),
                                                   KivFourCharCode("titl"), "Title"),
            std::make_unique<CKivBlobUnicodeMember>(KivOffsetOf(&Document::note),
                                                    KivFourCharCode("note"), "Note"));
        return CKivPersist::CreateMetadata(record, classID);
    }

    EKivBlob body{this};
    EKivString title{this};
    EKivUnicode note{this};
};

// Initialising this pointer registers the class before main starts, so every test finds it known.
[[maybe_unused]] const CKivMetaClass* const gDocumentClass = Document::RegisterClass("Document");

void Fill(EKivBlob& blob, const Bytes& bytes) {
    blob.createBlob(reinterpret_cast<const char*>(bytes.data()), int32_t(bytes.size()));
}

// getBlob brings purged bytes back from the file, so the result does not depend on whether the
// blob is resident. An empty blob gives an empty vector.
Bytes BytesOf(const EKivBlob& blob) {
    const char* bytes = blob.getBlob();
    return Bytes(bytes, bytes + blob.getLength());
}

TKivSwizzler<Document> AddDocument(const ScratchDatabase& db, const Bytes& body) {
    const TKivSwizzler<Document> document = new Document;
    // The body is filled before the add, so that addObject knows its length and can give it an
    // extent.
    Fill(document->body, body);
    db->addObject(document);
    return document;
}

}  // namespace

TEST(Blob, EverySizeSurvivesCommitRevertAndReopening) {
    const ScratchDatabase db;
    const ScopedBudget budget(32 << 20);
    // The sizes include the empty blob, both neighbours of the 4096-byte cache block, and 5 MiB,
    // which still fits the 32 MiB budget.
    for (const size_t size : {0, 1, 8, 4095, 4096, 4097, 70001, 5 << 20}) {
        const Bytes body = Pattern(size);
        const KivObjectID id = AddDocument(db, body)->getID();
        db.commit();

        // The replacement differs in length for every size listed: 0 becomes 3, 8 becomes 7, 4096
        // becomes 2051. The blob therefore moves to another extent, and revert must find the old
        // one untouched.
        Fill(db.find<Document>(id)->body, Pattern(size / 2 + 3, 2));
        db->revert();
        EXPECT_TRUE(BytesOf(db.find<Document>(id)->body) == body) << size;

        db.reopen();
        EXPECT_TRUE(BytesOf(db.find<Document>(id)->body) == body) << size;
    }
}

TEST(Blob, RandomChangesUnderRecyclingKeepTheirBytesAndReuseSpace) {
    const ScratchDatabase db;
    // Sixty bodies of up to 30,000 bytes can reach 1.8 million, over three times this budget, so
    // bytes are dropped and reloaded while the test runs.
    const ScopedBudget budget(512 << 10);
    std::mt19937 random(1);
    constexpr size_t kCount = 60;
    constexpr size_t kMaxSize = 30000;

    // Holds the bytes each object ID should have; the database is compared with it at every step.
    std::vector<std::pair<KivObjectID, Bytes>> model;
    for (size_t i = 0; i < kCount; ++i) model.emplace_back(AddDocument(db, {})->getID(), Bytes{});
    for (unsigned step = 0; step < 600; ++step) {
        // Both names are references into the model, so assigning to them below updates the
        // expectation.
        auto& [id, body] = model[random() % kCount];
        const TKivSwizzler<Document> document = db.find<Document>(id);
        ASSERT_TRUE(BytesOf(document->body) == body) << step;
        const auto& [otherID, otherBody] = model[random() % kCount];
        switch (random() % 4) {
            case 0:
                // The other document may be this very one, in which case the blob is updated from
                // itself.
                document->body.update(&db.find<Document>(otherID)->body);
                body = otherBody;
                break;
            case 1:
                db->removeObject(document);
                // The bytes stay the same but the new object has another ID, which the model must
                // take over.
                id = AddDocument(db, body)->getID();
                break;
            default:
                // One refill in four keeps the old length and so exercises rewriting in place; the
                // others pick a new length.
                body = Pattern(random() % 4 == 0 ? body.size() : random() % kMaxSize, step);
                Fill(document->body, body);
        }
        // Commits fall on every fourth step, and on steps 0, 100, 200 and so on they cover
        // everything. The steps between leave uncommitted changes to pile up.
        if (step % 4 == 0) db.commit(step % 100 == 0 ? kKivCommitAll : kKivCommitChanges);
    }
    db.commitAndReopen();
    for (const auto& [id, body] : model) EXPECT_TRUE(BytesOf(db.find<Document>(id)->body) == body);
    // About 225 of the 600 steps choose a new length averaging 15,000 bytes, some 3.4 million in
    // all. The file stays below 1.8 million only if freed extents are used again.
    EXPECT_LT(db->getLength(), kCount * kMaxSize);
}

TEST(Blob, TextsAreStoredAlikeOnEveryHost) {
    const ScratchDatabase db;
    TKivSwizzler<Document> document = db.add<Document>();
    const KivObjectID id = document->getID();
    document->title.setText("caf\xE9");
    document->note.setText(u"A\u20AC");
    db.commit();
    // The file holds the units high byte first, but writing them must leave the text in memory in
    // the host's order.
    EXPECT_TRUE(document->note == u"A\u20AC");

    const Bytes file = ReadFile(db.path());
    const auto at = [&](KivMark mark, int count) {
        return Bytes(file.begin() + mark, file.begin() + mark + count);
    };
    EXPECT_EQ(at(document->title.getMark(), 5), (Bytes{'c', 'a', 'f', 0xE9, 0}));
    // U+0041 is stored as 0, 0x41 and U+20AC as 0x20, 0xAC, followed by a two-byte terminator.
    EXPECT_EQ(at(document->note.getMark(), 6), (Bytes{0, 'A', 0x20, 0xAC, 0, 0}));
    // The flag word, the version and two handles come before this length.
    EXPECT_EQ(at(document->getMark() + 26, 4), (Bytes{6, 0, 0, 0}));

    document->note.setText(u"changed");
    // Dropping the change and reopening leaves the note to be read from the file, which the chunk
    // test below relies on.
    db->revert();
    db.reopen();
    document = db.find<Document>(id);
    EXPECT_STREQ(document->title.getText(), "caf\xE9");

    const char16_t units[] = u"A\u20AC";
    char part[3];
    // The two bytes straddle both units. On a little-endian host memory holds 41 00 AC 20, so the
    // answer is 00 AC, whereas the same offsets in the file hold 41 20. The units must be put into
    // host order before the part is cut out.
    ASSERT_TRUE(document->note.getBlobChunk(1, 2, part));
    EXPECT_EQ(std::memcmp(part, reinterpret_cast<const char*>(units) + 1, 2), 0);
    EXPECT_TRUE(document->note == units);
}

TEST(Blob, APartIsReadWithoutLoadingTheRest) {
    const ScratchDatabase db;
    const KivObjectID id = AddDocument(db, Pattern(20))->getID();
    db.commitAndReopen();

    const TKivSwizzler<Document> document = db.find<Document>(id);
    const Bytes body = Pattern(20);
    Bytes part(12);
    // The request for 100 bytes is cut to the 12 that remain after offset 8, which is all that
    // part has room for.
    EXPECT_TRUE(document->body.getBlobChunk(8, 100, part.data()));
    EXPECT_EQ(part, Bytes(body.begin() + 8, body.end()));
    // Offset 20 is the end of the blob, so nothing is left to read and the call answers false.
    EXPECT_FALSE(document->body.getBlobChunk(20, 1, part.data()));
    EXPECT_FALSE(document->body.isResident());
}

TEST(Blob, OnlyANewLengthTakesANewExtent) {
    const ScratchDatabase db;
    const TKivSwizzler<Document> document = AddDocument(db, Pattern(100));
    AddDocument(db, Pattern(100));
    EKivBlob& body = document->body;
    const KivMark mark = body.getMark();

    const int64_t used = CKivRecyclable::FCacheUsed;
    Fill(body, Pattern(100, 2));
    // Hands the blob its own bytes. They must be neither released nor counted a second time, as
    // the unchanged FCacheUsed shows.
    body.setBlob(body.getBlob(), 100);
    EXPECT_EQ(body.getMark(), mark);
    EXPECT_EQ(CKivRecyclable::FCacheUsed, used);

    Fill(body, Pattern(200));
    EXPECT_NE(body.getMark(), mark);
    // The 100 bytes given up by the longer body are free again, so a request of that size gets the
    // same mark.
    EXPECT_EQ(db->getSpace(100), mark);

    // A copy that shared the mark would let two blobs write to one extent.
    const EKivBlob copy(body);
    EXPECT_NE(copy.getMark(), body.getMark());
    EXPECT_EQ(BytesOf(copy), Pattern(200));
}

TEST(Blob, ARevertedAddLeavesNoClaimOnItsExtent) {
    const ScratchDatabase db;
    const TKivSwizzler<Document> reverted = AddDocument(db, Pattern(64, 1));
    db->revert();

    const KivObjectID otherID = AddDocument(db, Pattern(64, 2))->getID();
    // The other document may now hold the extent of the reverted one. Refilling with the same 64
    // bytes in length would reuse a mark the blob still remembered and overwrite it, so revert has
    // to clear the mark.
    Fill(reverted->body, Pattern(64, 3));
    db->addObject(reverted);
    const KivObjectID id = reverted->getID();
    db.commitAndReopen();
    EXPECT_EQ(BytesOf(db.find<Document>(otherID)->body), Pattern(64, 2));
    EXPECT_EQ(BytesOf(db.find<Document>(id)->body), Pattern(64, 3));
}

TEST(Blob, BytesThatWereLockedDuringTheAddStillGetAnExtent) {
    const ScratchDatabase db;
    const TKivSwizzler<Document> document = new Document;
    Fill(document->body, Pattern(13));
    document->body.setLocked(true);
    db->addObject(document);
    // The add passes over a locked body, which leaves it without an extent. The commit has to
    // supply one.
    ASSERT_EQ(document->body.getMark(), 0U);

    const KivObjectID id = document->getID();
    db.commitAndReopen();
    // A second document would land on the first one's bytes if the late extent had not been
    // claimed.
    AddDocument(db, Pattern(500, 2));
    db.commitAndReopen();
    EXPECT_EQ(BytesOf(db.find<Document>(id)->body), Pattern(13));
}

TEST(Blob, AFailedWriteIsRepeatedInFull) {
    ScratchFile file{Bytes(8192)};
    EKivBlob blob;
    Fill(blob, Pattern(8192));
    const auto write = [&] {
        const CKivIOFocus focus(file.get(), 0, kKivIOWrite);
        blob.writeObject(file.get(), kKivNullTag);
    };
    {
        // The header goes to the start of the file and the 8192 bytes to its end, up to 16384. A
        // disk of 10,000 bytes cannot take that.
        const ScopedDiskSize disk(10000);
        EXPECT_KIV_FAILURE(write(), "File write failed!");
    }
    write();
    // The dirty mark must outlast the failure, or the second write would skip the bytes.
    EXPECT_FALSE(blob.isDirty());
    // Mark and length are both 8192, or 0x2000, low byte first. The repeated write still uses the
    // extent at 8192 and has not moved on to another.
    EXPECT_EQ(file.read(0, 8), (Bytes{0, 0x20, 0, 0, 0, 0x20, 0, 0}));
    EXPECT_EQ(file.read(8192, 8192), Pattern(8192));
}

TEST(Blob, TheOnlyCopyIsNeverPurged) {
    const ScratchDatabase db;
    const TKivSwizzler<Document> document = AddDocument(db, Pattern(50));
    int32_t goal = 1;
    // Before the commit the file does not hold these bytes, so dropping them would lose them.
    EXPECT_FALSE(document->body.purge(&goal));
    db.commit();
    EXPECT_TRUE(document->body.purge(&goal));

    db->removeObject(document);
    // A removed document can no longer count on its extent, so its bytes must be in memory and
    // stay there.
    EXPECT_FALSE(document->body.purge(&goal));
    EXPECT_EQ(BytesOf(document->body), Pattern(50));
}

TEST(Blob, AStolenBlobIsLoadedBeforeItMoves) {
    const ScratchDatabase db;
    const TKivSwizzler<Document> earlier = AddDocument(db, Pattern(4000, 1));
    const TKivSwizzler<Document> document = AddDocument(db, Pattern(3000, 2));
    db.commit();
    // Emptying this body gives up a 4000-byte extent, into which the 3000 stolen bytes would fit.
    Fill(earlier->body, {});
    // freeBlob drops the bytes in memory but keeps the mark and length, so the thief takes over a
    // blob that exists only in the file.
    document->body.freeBlob();

    EKivBlob thief;
    thief.steal(&document->body);
    EXPECT_EQ(document->body.getMark(), 0U);
    EXPECT_TRUE(thief.commit(db->getStream(), false, true));
    // Had the commit moved the blob without loading it first, its new extent would not hold the
    // bytes.
    EXPECT_EQ(BytesOf(thief), Pattern(3000, 2));
}

TEST(Blob, WithoutADatabaseOrWithoutRoomItStaysAsItWas) {
    const ScratchDatabase db;
    const TKivSwizzler<Document> document = AddDocument(db, Pattern(50));
    {
        // A budget of one byte makes the 1 MiB request fail, and the old body must not have been
        // released before that is known.
        const ScopedBudget budget(1);
        EXPECT_KIV_FAILURE(Fill(document->body, Pattern(1 << 20)), "Out of memory!");
    }
    EXPECT_EQ(BytesOf(document->body), Pattern(50));

    db.commitAndReopen();
    // The document was held across the reopening and belongs to no open database. With its bytes
    // dropped, there is nowhere to read them from.
    document->body.freeBlob();
    EXPECT_KIV_FAILURE(document->body.getBlob(), "OS Error!");
    EXPECT_KIV_FAILURE(Fill(document->body, Pattern(60)), "OS Error!");
    // The refused refill of 60 bytes has not changed the length either.
    EXPECT_EQ(document->body.getLength(), 50);
}

TEST(Blob, BytesBeyondTheBudgetFailBeforeTheyReplaceAnything) {
    // The first length is merely eight times the budget; the second is the largest int32_t, where
    // adding anything to the length would overflow.
    for (const int32_t length : {8 << 20, INT32_MAX}) {
        const ScratchDatabase db;
        const ScopedBudget budget(1 << 20);
        const TKivSwizzler<Document> document = AddDocument(db, Pattern(50));
        document->title.setText("kept");
        db.commit();
        const int64_t used = CKivRecyclable::FCacheUsed;
        const uintmax_t fileLength = std::filesystem::file_size(db.path());

        EXPECT_KIV_FAILURE(document->body.createBlob(nullptr, length), "Out of memory!") << length;
        EXPECT_KIV_FAILURE(document->title.setText(std::string(4 << 20, 'x').c_str()),
                           "Out of memory!")
            << length;
        EXPECT_EQ(BytesOf(document->body), Pattern(50)) << length;
        EXPECT_STREQ(document->title.getText(), "kept") << length;
        // A failed request must not stay charged to the cache.
        EXPECT_LE(CKivRecyclable::FCacheUsed, used) << length;

        db.commitAndReopen();
        // An unchanged file length shows that the refused bytes were given no extent either.
        EXPECT_EQ(std::filesystem::file_size(db.path()), fileLength) << length;
        const TKivSwizzler<Document> stored = db.find<Document>(document->getID());
        EXPECT_EQ(BytesOf(stored->body), Pattern(50)) << length;
        EXPECT_STREQ(stored->title.getText(), "kept") << length;
    }
}

TEST(Blob, ABlobObjectIsStoredLikeAnyOther) {
    const ScratchDatabase db;
    // The blob object is added while empty and filled afterwards, so its bytes get their extent
    // only after the add.
    const KivObjectID id = db.add<CKivBlob>()->getID();
    Fill(db.find<CKivBlob>(id)->getBlob(), Pattern(30));
    db.commitAndReopen();
    EXPECT_EQ(BytesOf(db.find<CKivBlob>(id)->getBlob()), Pattern(30));
}

TEST(Blob, AnArrayAndItsRecordWriteTheSameBytes) {
    const std::unique_ptr<CKivRecordMember> record(
        EKivBlobArrayBase::CreateMetadata(0, kKivNullTag, "Array", nullptr));
    // Runs once through the array's own writeObject and once through the record built from its
    // metadata; both must match the same expected bytes.
    for (const bool throughRecord : {false, true}) {
        EKivBlobArrayBase array(nullptr, 4);
        Fill(array, Pattern(3));
        array.setCount(1);
        array.setSlots(3);
        ScratchFile file{Bytes(256)};
        {
            const CKivIOFocus focus(file.get(), 0, kKivIOWrite);
            throughRecord ? record->writeObject(&array, file.get())
                          : array.writeObject(file.get(), kKivNullTag);
        }
        // Five numbers, low byte first: mark 256, length 3, delta 4, count 1 and slots 3. The
        // bytes themselves follow at 256, the old end of the file.
        EXPECT_EQ(file.read(0, 20),
                  (Bytes{0, 1, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0}));
        EXPECT_EQ(file.read(256, 3), Pattern(3));

        EKivBlobArrayBase read;
        const CKivIOFocus focus(file.get(), 0, kKivIORead);
        read.readObject(file.get(), kKivNullTag);
        EXPECT_EQ(std::tuple(read.getMark(), read.getDelta(), read.getCount(), read.getSlots()),
                  std::tuple(256U, 4, 1, 3));
    }
}

TEST(BlobText, IsOrderedByUnsignedUnitsWithTheEmptyTextFirst) {
    // As a signed char, 0xE9 would be negative and sort before "A". A text also precedes any
    // longer one that begins with it, as "ab" does "abc".
    const char* const ascending[] = {"", "A", "ab", "abc", "abd", "\xE9"};
    for (size_t i = 0; i < std::size(ascending); ++i) {
        for (size_t j = 0; j < std::size(ascending); ++j) {
            EKivString first, second;
            first.setText(ascending[i]);
            second.setText(ascending[j]);
            EKivUnicode wideFirst, wideSecond;
            wideFirst.setText(first);
            wideSecond.setText(second);

            // The array ascends strictly, so comparing two texts must give the same result as
            // comparing their positions.
            EXPECT_TRUE((first <=> second) == (i <=> j)) << i << " " << j;
            EXPECT_TRUE((wideFirst <=> wideSecond) == (i <=> j)) << i << " " << j;
            EXPECT_EQ(first == second, i == j);
            EXPECT_EQ(first == ascending[j], i == j);
            EXPECT_EQ(wideFirst == CKivUnicode(ascending[j]).c_str(), i == j);
        }
    }
    EXPECT_TRUE(kKivEmptyBlobString == static_cast<const char*>(nullptr));
}

TEST(BlobText, ConcatenationEndsInATerminator) {
    int32_t length = -1;
    // With nothing to join the result is null, and the negative length given for the null text
    // counts as zero.
    EXPECT_EQ(KivConcatStrings("ab", 0, nullptr, -1, length), nullptr);
    EXPECT_EQ(length, 0);

    EKivString narrow;
    // Two of the three characters of "cde" are taken. The length comes back as 4 without the
    // terminator, hence the one added below.
    char* joined = KivConcatStrings("ab", 2, "cde", 2, length);
    narrow.setBlob(joined, length + 1);
    EXPECT_TRUE(narrow == "abcd");

    EKivUnicode wide;
    // Lengths are in bytes here, two for each unit, so the terminator adds 2.
    joined = KivConcatUnicode(u"a", 2, u"\u20AC", 2, length);
    wide.setBlob(joined, length + 2);
    EXPECT_TRUE(wide == u"a\u20AC");
}

TEST(BlobText, AMemberResetsItsFieldToItsDefault) {
    // The default is given as raw bytes: four letters and a terminator of two bytes each make 10.
    CKivBlobUnicodeMember member(0, kKivNullTag, "Note", reinterpret_cast<const char*>(u"none"), 10,
                                 true, true);
    EKivUnicode field, other;
    member.resetValue(&field, nullptr);
    EXPECT_TRUE(field == u"none");
    EXPECT_FALSE(member.isEqual(&field, &other));
    member.update(&other, nullptr, &field);
    EXPECT_TRUE(member.isEqual(&field, &other));
}
