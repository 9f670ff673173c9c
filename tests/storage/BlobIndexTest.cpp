/*
 * Tests an index whose keys are Unicode texts held in blobs. A static initialiser registers the
 * letter class, the index class and the index that joins them, so the schema stands before a test
 * runs. The fixture adds a hundred letters in scrambled order and returns their IDs by rank, which
 * is also the order the index must yield. The tests compare that list with the index after
 * reopening, reverting, compacting and replacing letters; the last one works on a single index
 * leaf directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kiv/Keys.h"
#include "kiv/indextrees/KeyManager.h"
#include "kiv/storage/BlobIndex.h"
#include "kiv/storage/BlobStringMember.h"
#include "kiv/storage/IOState.h"
#include "tests/support/TestDatabase.h"

namespace {

constexpr KivTag kBodyTag = KivFourCharCode("body");
constexpr KivClassID kBodyIndexID = static_cast<KivClassID>(0x81B80080);

class Letter : public TKivPersistClass<Letter, CKivPersist, 410> {
public:
    explicit Letter(const std::u16string& body = u"") { fBody.setText(body.c_str()); }

    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID) {
        record = CKivRecordMember::Join(record, std::make_unique<CKivBlobUnicodeMember>(
                                                    KivOffsetOf(&Letter::fBody), kBodyTag, "Body"));
        return CKivPersist::CreateMetadata(record, classID);
    }

private:
    EKivUnicode fBody{this};
};

/// A blob index as an application would register it.
class BodyIndex : public TKivPersistClass<BodyIndex, CKivBlobIndex, kBodyIndexID> {
public:
    static void KeyManager(void* out, uint32_t request, const void* argument, const void*,
                           const void*) {
        // Only the request for an object's key needs to know that the value is Unicode text; the
        // other requests go on to the base index.
        if (request == kKivKeyManagerObjectKey) {
            TKivValueKeyManager<PKivUnicodePtrType>::GetObjectKey(
                *static_cast<TKivSwizzler<CKivKey>*>(out),
                static_cast<const CKivPersist*>(argument));
        } else {
            CKivBlobIndex::KeyManager(out, request, argument, nullptr, nullptr);
        }
    }
};

[[maybe_unused]] const bool gRegistered = [] {
    Letter::RegisterClass("Letter");
    BodyIndex::RegisterClass("BodyIndex", kKivPersistID, BodyIndex::KeyManager);
    // Passing BodyIndex's class ID ties the body tag to that index class, so letters are indexed
    // by it once they are added.
    CKivMetaClassBase::AddIndex(Letter::kClassID, kBodyTag, 0, true, kBodyIndexID);
    CKivMetaClassBase::SortMetaClasses();
    return true;
}();

/// Texts that ascend with `rank` and differ only at their ends. The first is empty.
std::u16string Body(int rank) {
    // Rank 1 ends in U+00F1, rank 15 in U+00FF and rank 16 in U+0100. The low byte falls back to
    // zero there, so an order by low bytes, or one that stops within the 50 equal units, would go
    // wrong.
    return rank == 0 ? u"" : std::u16string(50, u'\u0102') + static_cast<char16_t>(0xF0 + rank);
}

class BlobIndex : public testing::Test {
public:
    // An implicit destructor takes its exception specification from the members, and one looser
    // than the base's would not compile, so noexcept is spelled out.
    ~BlobIndex() noexcept override {}

protected:
    /// Adds letters out of order, and answers their IDs by rank.
    std::vector<KivObjectID> addLetters() {
        std::vector<KivObjectID> ids(100);
        for (int i = 0; i < 100; ++i) {
            // 37 and 100 share no factor, so the ranks run 0, 37, 74, 11 and so on, and each of
            // the hundred turns up once.
            const int rank = i * 37 % 100;
            ids[rank] = fDatabase.add<Letter>(Body(rank))->getID();
        }
        return ids;
    }

    KivObjectID findID(int rank) const {
        const std::u16string body = Body(rank);
        TKivLocalKey<TKivKey<PKivUnicodePtrType>> key(kBodyTag, body.c_str());
        TKivSwizzler<Letter> found;
        fDatabase->findObject(found, Letter::kClassID, false, &key);
        // Zero stands for "not found"; the tests compare against it for absent and removed
        // letters.
        return found ? found->getID() : 0;
    }

    std::vector<KivObjectID> indexed() const { return fDatabase.idsBy(kBodyTag, Letter::kClassID); }

    ScratchDatabase fDatabase;
};

TEST_F(BlobIndex, OrdersAndFindsByWholeValuesAfterReopening) {
    const std::vector<KivObjectID> ids = addLetters();
    fDatabase.commitAndReopen();
    EXPECT_EQ(indexed(), ids);
    for (int rank = 0; rank < 100; ++rank) EXPECT_EQ(findID(rank), ids[rank]) << rank;
    // Rank 100 is one past the last letter added, so its key sorts after the whole index.
    EXPECT_EQ(findID(100), 0);

    const Bytes file = ReadFile(fDatabase.path());
    // The tail of rank 1's text: U+0102, then U+00F1, then the terminator, each with its high byte
    // first.
    const Bytes ending = {1, 2, 0, 0xF1, 0, 0};
    const auto first = std::search(file.begin(), file.end(), ending.begin(), ending.end());
    ASSERT_NE(first, file.end());
    // Searching on from just after the first match demands a second copy, one belonging to the
    // object and one to the index entry.
    EXPECT_NE(std::search(first + 1, file.end(), ending.begin(), ending.end()), file.end())
        << "the object's text and the entry's are both stored high byte first";
}

TEST_F(BlobIndex, EntriesFollowRevertAndCompaction) {
    std::vector<KivObjectID> ids = addLetters();
    fDatabase.commit();
    const auto removeFirstHalf = [&] {
        for (int rank = 0; rank < 50; ++rank)
            fDatabase->removeObject(fDatabase.find<Letter>(ids[rank]));
    };
    removeFirstHalf();
    // The removals were not committed, so the index has to show all hundred entries in their old
    // order again.
    fDatabase->revert();
    EXPECT_EQ(indexed(), ids);

    removeFirstHalf();
    // This time the removals are committed and the file is reopened, so lookups run on what was
    // stored: ranks 0 to 49 are gone and the rest keep their IDs.
    fDatabase.commit(kKivCommitAll);
    fDatabase.reopen();
    for (int rank = 0; rank < 100; ++rank)
        EXPECT_EQ(findID(rank), rank < 50 ? 0 : ids[rank]) << rank;
}

TEST_F(BlobIndex, RemovedEntriesAndDiscardedTreesGiveTheirExtentsBack) {
    const std::vector<KivObjectID> ids = addLetters();
    fDatabase.commitAndReopen();
    // The length after one round of letters is the yardstick for the two further rounds below.
    const uint32_t firstLength = fDatabase->getLength();

    for (const KivObjectID id : ids) fDatabase->removeObject(fDatabase.find<Letter>(id));
    addLetters();
    // The second round is discarded as a whole class, not letter by letter, so its index tree has
    // to give back its space too.
    fDatabase->markClassTemporary(Letter::kClassID);
    fDatabase.commitAndReopen();
    addLetters();
    fDatabase.commit();
    // The entries of one round take about 10,000 bytes.
    EXPECT_LT(fDatabase->getLength(), firstLength + 3000);
}

TEST_F(BlobIndex, ALeafDropsItsBytesAndReadsEntriesInPlaceOfOthers) {
    const TKivSwizzler<Letter> owner = fDatabase.add<Letter>();
    const TKivFocus<CKivOrder> order(CKivMetaClassBase::FSysOrder, {kBodyTag, kKivIdentityTag});
    EKivHead head;
    CKivDoDBVerb verb(fDatabase, &head, owner, Letter::kClassID, {kBodyTag}, kBodyIndexID);
    TKivSwizzler<CKivCollection> root;
    head.getRoot(root, kBodyIndexID, owner, true, 0);
    BodyIndex& leaf = *root.as<BodyIndex>();
    // Joins each entry's ID and text in index order, reading through getEntryValue so that purged
    // bytes have to come back from the file.
    const auto contents = [&] {
        std::string text;
        for (int32_t i = 0; i < leaf.getCount(); ++i) {
            KivObjectID id = 0;
            const char* bytes = nullptr;
            leaf.getEntryValue(i, kKivIdentityTag, kKivLongType, &id);
            leaf.getEntryValue(i, kBodyTag, kKivPointerType, &bytes);
            text += std::to_string(id) + bytes;
        }
        return text;
    };
    // Inserting at position 0 every time turns 7, 3, 1 into the order 1, 3, 7. The length 2 counts
    // the letter and its terminator.
    for (const KivObjectID id : {7, 3, 1}) leaf.insertBlob(verb, 0, id, 2, "a", true, true);
    // Purging can drop the entries' bytes only once the file holds them.
    fDatabase.commit();

    const auto usedBefore = CKivRecyclable::FCacheUsed;
    for (int pass = 0; pass < 3; ++pass) {
        int32_t budget = 1;
        EXPECT_FALSE(leaf.purge(root, &budget));
    }
    // Three entries of two bytes each make 6. The leaf itself stays, which is why purge answers
    // false on every pass.
    EXPECT_EQ(CKivRecyclable::FCacheUsed, usedBefore - 6);
    EXPECT_FALSE(leaf.entryAt(2).getBlob().isResident());
    EXPECT_EQ(contents(), "1a3a7a");

    // Writes an entry with the given ID and the text "b" to fresh space, then has the leaf read it
    // back at the given index.
    const auto readAt = [&](int32_t index, KivObjectID id, uint8_t mode) {
        CKivContainerStream* stream = fDatabase->getStream();
        auto* list = static_cast<CKivListMember*>(leaf.getMemberByTag(kKivEntryListTag));
        auto* record = static_cast<CKivRecordMember*>(list->getEntryMember());
        EKivBlobEntry entry;
        entry.setID(id);
        leaf.adoptBlob(entry.getBlob());
        entry.getBlob().createBlob("b", 2);
        const KivMark mark = fDatabase->getSpace(16);
        {
            const CKivIOFocus writing(stream, mark, kKivIOWrite);
            record->writeObject(&entry, stream);
        }
        // The writing state has ended with its block, so this one starts again at the same mark to
        // read what was just written.
        const CKivIOFocus reading(stream, mark, kKivIORead);
        leaf.entryAt(index).readEntry(record, &leaf, verb, index, stream, mode);
    };
    readAt(0, 2, kKivReplaceEntryMode);
    readAt(1, 5, 0);
    // The entries at 0 and 1 were overwritten, not pushed aside: the count is still three and 7
    // keeps its place.
    EXPECT_EQ(contents(), "2b5b7a");
}

}  // namespace
