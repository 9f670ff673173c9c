/*
 * Checks that the index trees stored in a file follow the declarations made in memory, across
 * reopening, failures and classes that are not declared. AddOneOfEach supplies the usual five
 * objects, and the tests then compare the IDs in a tree, in rising order of the key, with those
 * expected. Queries are checked alongside, because they must stay right even where a tree is
 * missing or incomplete.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "kiv/objectmodel/Format.h"
#include "tests/database/Shapes.h"
#include "tests/support/ExpectFailure.h"

namespace {

using Tags = std::vector<KivTag>;
using Events = std::vector<uint32_t>;

/// IDs 1 to 5, one of each class, the widths falling.
void AddOneOfEach(const ScratchDatabase& db) {
    // IDs 1 to 5 get the widths 10, 9, 8, 7 and 6, so a full tree by width reads 5, 4, 3, 2, 1. ID
    // 1 is the base shape, 2 to 4 are the polygon and its kin, and 5 is the circle.
    int32_t width = 10;
    for (const KivClassID classID : kShapeClasses) db.add<Shape>(classID, width--);
}

void RecordEvents(CKivDatabase* db, Events& events) {
    db->setNotifyFunc(
        [](uint32_t event, const CKivDatabase*, void*, uintptr_t cookie) {
            reinterpret_cast<Events*>(cookie)->push_back(event);
            return 0;
        },
        reinterpret_cast<uintptr_t>(&events));
}

// Finds the stored entry of the class and, through the metaclass, the slot of the tag in it. The
// mark belongs to the tree itself, so an equal mark later means that the tree was kept and not
// built anew.
KivMark TreeMark(CKivDatabase* db, KivClassID classID, KivTag tag) {
    TKivSwizzler<CKivClass> node;
    int32_t position = 0;
    CKivClass::GetEntry(node, db, classID, position);
    return node->getRecord(position).getIndex(db->getTagIndex(classID, tag)).getMark();
}

TEST(IndexUpkeep, AnIndexComesAndGoesOnAFamilyLargerThanTheBudget) {
    const ScratchDatabase db;
    constexpr int32_t kCount = 2500;
    IDs byWidth(kCount);
    for (int32_t i = 0; i < kCount; ++i) {
        // 7 and 2500 share no factor, so each width from 0 to 2499 occurs exactly once and byWidth
        // is filled without gaps: i = 1 gives 7, and i = 358 gives 2506 % 2500 = 6.
        const int32_t width = (i * 7) % kCount;
        byWidth[width] = db.add<Shape>(kShapeClasses[i % 5], width)->getID();
    }
    db.commitAndReopen();

    const ScopedBudget budget(128 * 1024);
    db->addIndex(kShape, kWidthTag);
    db.commitAndReopen();
    EXPECT_EQ(TreeOf(db, kShape, kWidthTag), byWidth);
    const uint32_t lengthWithIndex = db->getLength();

    // After reopening, the metaclasses do not know the stored index; they learn it here, before it
    // is removed.
    db->updateMetaClassTable();
    db->removeIndex(kShape, kWidthTag);
    db.commitAndReopen();
    for (const KivClassID classID : kShapeClasses) {
        EXPECT_EQ(StoredIndices(db, classID), Tags{kKivIdentityTag});
    }
    db->addIndex(kShape, kWidthTag);
    db.commit();
    EXPECT_LT(db->getLength(), lengthWithIndex + 4096) << "the old tree's space is used again";
}

TEST(IndexUpkeep, StoredIndicesFollowOtherDeclarations) {
    const ScratchDatabase db;
    for (const KivTag tag : {kHeightTag, kLabelTag, kWidthTag}) db->addIndex(kShape, tag);
    AddOneOfEach(db);
    db.commit();
    const KivMark labelTree = TreeMark(db, kShape, kLabelTag);

    // Closing takes the global declarations again.
    CKivMetaClassBase::AddIndex(kShape, kLabelTag);
    CKivMetaClassBase::AddIndex(kPolygon, kWidthTag);
    // These declarations are global and would reach other tests, so they are undone even when an
    // assertion ends this test early.
    const TKivScopeExit undeclare([] {
        CKivMetaClassBase::RemoveIndexByID(kShape, kLabelTag);
        CKivMetaClassBase::RemoveIndexByID(kPolygon, kWidthTag);
    });
    db->resetMetaClassInformation();
    db.commitAndReopen();

    // The height index is gone, and width has moved from all shapes to the polygons, so the circle
    // loses it while the square keeps it.
    EXPECT_EQ(StoredIndices(db, kCircle), (Tags{kKivIdentityTag, kLabelTag}));
    EXPECT_EQ(StoredIndices(db, kSquare), (Tags{kKivIdentityTag, kLabelTag, kWidthTag}));
    // The label index is declared as before, so its tree must be left alone.
    EXPECT_EQ(TreeMark(db, kShape, kLabelTag), labelTree);
    EXPECT_EQ(TreeOf(db, kPolygon, kWidthTag), (IDs{4, 3, 2}));

    db.commit();
    // Starts from a clean database: when the stored indices already match the declarations, an
    // update must change nothing.
    db->updateIndices(kKivPersistID, true);
    EXPECT_FALSE(db->isDirty());
}

TEST(IndexUpkeep, ASharedTreeHoldsExactlyItsSharers) {
    const ScratchDatabase db;
    AddOneOfEach(db);
    // With false the index covers the named class alone, so only ID 1 enters the tree. The call
    // after it, without the argument, brings in the derived classes.
    db->addIndex(kShape, kWidthTag, 0, false);
    EXPECT_EQ(TreeOf(db, kShape, kWidthTag), IDs{1});
    db->addIndex(kShape, kWidthTag);
    EXPECT_EQ(TreeOf(db, kShape, kWidthTag), (IDs{5, 4, 3, 2, 1}));
    db->removeIndex(kPolygon, kWidthTag);
    EXPECT_EQ(TreeOf(db, kShape, kWidthTag), (IDs{5, 1}));

    // The circle keeps an index that no tree backs any longer.
    db->removeIndex(kShape, kWidthTag, false);
    // Adds ID 6 and removes it at once, which must work without a tree behind the index. ID 7, of
    // width 2, then sorts before ID 5, of width 6.
    db->removeObject(db.add<Shape>(kCircle, 1));
    db.add<Shape>(kCircle, 2);
    EXPECT_EQ(db.idsBy(kWidthTag, kCircle), (IDs{7, 5}));
    // Fills the tree from the stored objects, so it also takes in ID 7, which was added while
    // there was none.
    db->addIndex(kShape, kWidthTag);
    EXPECT_EQ(TreeOf(db, kShape, kWidthTag), (IDs{7, 5, 4, 3, 2, 1}));
}

TEST(IndexUpkeep, AnIndexThatCouldNotBeFilledIsNotUsedUntilItIs) {
    const ScratchDatabase db;
    AddOneOfEach(db);
    Events events;
    RecordEvents(db, events);
    {
        int32_t reads = 0;
        const TKivFocus<std::function<void()>> failing(Shape::FOnGetValue, [&reads] {
            // Fails at the sixth value read, when addIndex is already at work on the shapes.
            if (++reads == 6) KivThrowCode(17);
        });
        EXPECT_THROW(db->addIndex(kShape, kWidthTag), long);
    }
    // The end event is sent even though the update failed, so a listener can rely on the pair.
    EXPECT_EQ(events, (Events{kKivNotifyIndexUpdateBegin, kKivNotifyIndexUpdateEnd}));

    db.commitAndReopen();
    // Width 6 belongs to ID 5. The query must find it without trusting the tree that was left
    // unfilled.
    EXPECT_EQ(Matches(db, kShape, true, LongKey(kWidthTag, 6)), IDs{5});
    db->addIndex(kShape, kWidthTag);
    EXPECT_EQ(TreeOf(db, kShape, kWidthTag), (IDs{5, 4, 3, 2, 1}));
}

TEST(IndexUpkeep, AClassThatTheProgramDoesNotKnowCatchesUpLater) {
    constexpr KivClassID kOval = 705;
    const ScratchDatabase db;
    Shape::Declare(kOval, kCircle, db);
    db->addIndex(kShape, kWidthTag);
    AddOneOfEach(db);
    db.add<Shape>(kOval, 1);
    db.commitAndReopen();

    db->updateMetaClassTable();
    db->removeIndex(kPolygon, kWidthTag);
    // The oval, ID 6, is not in the tree while its class is undeclared, although it derives from
    // the circle.
    EXPECT_EQ(TreeOf(db, kShape, kWidthTag), (IDs{5, 1}));

    Shape::Declare(kOval, kCircle, db);
    // Once the class is declared again the query finds the oval, even before the next line brings
    // it into the shared tree.
    EXPECT_EQ(Matches(db, kShape, true, LongKey(kWidthTag, 1)), IDs{6});
    db->addIndex(kOval, kWidthTag, kShape);
    EXPECT_EQ(TreeOf(db, kShape, kWidthTag), (IDs{6, 5, 1}));
}

TEST(IndexUpkeep, TheMetaclassesCanLearnTheStoredIndices) {
    const ScratchDatabase db;
    db->addIndex(kPolygon, kWidthTag);
    AddOneOfEach(db);
    db.commitAndReopen();
    // Reopening has left the metaclasses without the index, although the file still has its tree.
    ASSERT_EQ(db->getIndex(kPolygon, kWidthTag), nullptr);

    Events events;
    RecordEvents(db, events);
    db->updateMetaClassTable();
    EXPECT_EQ(events, (Events{kKivNotifyClassTableUpdate, kKivNotifyClassTableUpdateEnd}));
    // The three sharers are the polygon and the two classes derived from it; each one's index
    // names the polygon as its class, as the square shows next.
    EXPECT_EQ(db->getIndex(kPolygon, kWidthTag)->fShareCount, 3);
    EXPECT_EQ(db->getIndex(kSquare, kWidthTag)->fClassID, kPolygon);
    EXPECT_EQ(CKivMetaClassBase::FindByID(kPolygon)->getIndexCount(), 1);
    // Returns false because declarations and stored indices now agree.
    EXPECT_FALSE(CKivClass::UpdateIndices(db, kShape, true));
    // The event list goes out of scope before the database does, so the recorder is taken off
    // first.
    db->setNotifyFunc(nullptr);
}

TEST(IndexUpkeep, TheOldestFormatsCannotDescribeAnInheritedIndex) {
    const ScratchDatabase db;
    AddOneOfEach(db);
    const TKivFocus version(db->getOutputFormat()->fKivFormat, kKivFormat300);
    // An index on the circle alone is accepted. One on the polygon would have to be shared with
    // its derived classes, and that fails.
    db->addIndex(kCircle, kWidthTag);
    EXPECT_KIV_FAILURE(db->addIndex(kPolygon, kWidthTag), "OS Error!");
}

}  // namespace
