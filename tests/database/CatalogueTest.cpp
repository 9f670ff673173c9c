/*
 * Checks the class catalogue of a database, where each recorded class has its object count,
 * subclass list and indices, and then how objects enter and leave the index trees that classes
 * share. A typical test fills a ScratchDatabase with shapes, changes the catalogue, then commits
 * and reopens so that the answers come from the file and not from memory. Others close the
 * database, alter bytes of its file and expect the next use to fail. Object IDs count up from 1 in
 * the order of creation, and many of the expected lists rest on that.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "database/DatabaseParts.h"
#include "kiv/database/InvertVerb.h"
#include "kiv/database/Subclass.h"
#include "kiv/indextrees/IndexID.h"
#include "kiv/navigation/TraversingInfo.h"
#include "kiv/storage/IOState.h"
#include "tests/database/Shapes.h"
#include "tests/support/ExpectFailure.h"

namespace {

/// A class visited, and the class through which the walk came.
using Visits = std::vector<std::pair<KivClassID, KivClassID>>;

// The visitor gets a node and a position in it, so the class ID has to be read from the record
// there. Returning 0 lets the walk go on, and `visits` must point to a Visits.
uint32_t NoteVisit(CKivClass* node, int32_t position, KivClassID parentID, void* visits) {
    static_cast<Visits*>(visits)->emplace_back(node->getRecord(position).getID(), parentID);
    return 0;
}

// Looks up the record of a class and holds its node for as long as the Record lives. The position
// is a plain number that does not follow the record when another class is inserted in front of it,
// so keep a Record only while no class is added, and let it end before the database is reopened.
struct Record {
    Record(CKivDatabase* database, KivClassID classID) {
        CKivClass::GetEntry(node, database, classID, position);
    }

    EKivClassEntry* operator->() const { return &node->getRecord(position); }

    TKivSwizzler<CKivClass> node;
    int32_t position = 0;
};

// Gives the objects the IDs 1 to 5 in the order of kShapeClasses. Later tests count on this, for
// instance on Polygon being 2 and Circle being 5. All have the width 1, so an index by width has
// only ties to order.
void AddOneOfEach(const ScratchDatabase& db) {
    for (const KivClassID classID : kShapeClasses) db.add<Shape>(classID, 1);
}

// Writes each value with its least significant byte first: width 2 with {0, 2} gives the bytes 0,
// 0, 2, 0. The width may be at most 4, since a larger one would shift a 32-bit value too far.
void Append(Bytes& bytes, int width, std::initializer_list<uint32_t> values) {
    for (const uint32_t value : values) {
        for (int i = 0; i < width; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

/// Overwrites `width` bytes at `offset` with `value`, least significant first.
void Patch(Bytes& bytes, size_t offset, int width, uint32_t value) {
    // The bounds check of at() turns a wrong offset into an exception instead of a write past the
    // file image.
    for (int i = 0; i < width; ++i) bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
}

TEST(Catalogue, AClassGetsItsRecordAndItsSuperclassesWithItsFirstObject) {
    const ScratchDatabase db;
    db.add<Shape>(kTriangle);
    db.add<Shape>(kTriangle);
    db.add<Shape>(kCircle);
    EXPECT_KIV_FAILURE(db.add<Shape>(799), "OS Error!");  // not registered
    db.commitAndReopen();

    // Triangle and Circle bring Polygon, Shape and kKivPersistID with them, which makes five
    // records. The second Triangle and the refused class 799 add none.
    EXPECT_EQ(db->getClassCount(), 5);
    EXPECT_FALSE(db->addClass(db->getMetaClass(kPolygon)));
    EXPECT_EQ(db->getObjectCount(kShape, false), 0);
    EXPECT_EQ(db->getObjectCount(kPolygon, true), 2);
    EXPECT_EQ(db->getObjectCount(), 3);
    // A class without a record counts as -1, whereas Shape above has a record but no objects of
    // its own and counts as 0.
    EXPECT_EQ(CKivClass::GetObjectCount(db, kSquare, true), -1);
}

TEST(Catalogue, WalksDepthFirstInBothDirections) {
    const ScratchDatabase db;
    AddOneOfEach(db);
    Visits visits;
    // Going forward, a class is reported before its subclasses, and the class where the walk
    // starts has the parent 0.
    db->doUntilClass(kShape, true, NoteVisit, &visits);
    EXPECT_EQ(visits, (Visits{{kShape, 0},
                              {kPolygon, kShape},
                              {kTriangle, kPolygon},
                              {kSquare, kPolygon},
                              {kCircle, kShape}}));

    visits.clear();
    // Started from class 0 instead of a named class, the walk reports each record with the parent
    // 0 and reaches kKivPersistID as well.
    CKivDoFindVerb backward(db, 0, false, NoteVisit, &visits, false);
    CKivClass::DoUntilClass(backward);
    EXPECT_EQ(visits, (Visits{{kCircle, 0},
                              {kSquare, 0},
                              {kTriangle, 0},
                              {kPolygon, 0},
                              {kShape, 0},
                              {kKivPersistID, 0}}));

    visits.clear();
    // The path names a place already reached, Circle below Shape. Going backward from there,
    // Circle itself is not reported again: the walk goes on with Square and Triangle, and reports
    // Polygon and Shape only after their subclasses.
    CKivTraversingInfo path;
    path.push(kShape);
    path.push(kCircle);
    CKivClass::TraverseSubtree(db, path, false, 0, NoteVisit, &visits);
    EXPECT_EQ(
        visits,
        (Visits{{kSquare, kPolygon}, {kTriangle, kPolygon}, {kPolygon, kShape}, {kShape, 0}}));
}

TEST(Catalogue, AWalkOfEntriesStopsWhenItsCallbackSaysSo) {
    const ScratchDatabase db;
    AddOneOfEach(db);
    int32_t calls = 0;
    // The lambda captures nothing, so the counter has to come in through the last pointer. Its
    // second call returns 9, which ends the walk and becomes the result of doUntilObject; with
    // five objects to visit, a count of 2 shows that the walk really stopped.
    const KivEntryVisitor stop = [](CKivSwizzler&, const CKivCollection*, int32_t, int32_t,
                                    void* count) {
        return ++*static_cast<int32_t*>(count) == 2 ? 9U : 0U;
    };
    CKivSwizzler result;
    EXPECT_EQ(db->doUntilObject(result, nullptr, kShape, 0, true, stop, &calls), 9U);
    EXPECT_EQ(calls, 2);
}

TEST(Catalogue, RecordsKeepTheirTreesWhileOtherClassesPushThemAside) {
    const ScratchDatabase db;
    // Descending IDs move every record with each new class. Half form a chain, half a long list.
    constexpr KivClassID kFirst = 720;
    constexpr KivClassID kLast = 789;
    const auto declare = [&db] {
        for (KivClassID id = kLast; id >= kFirst; --id) {
            // Even IDs form the chain: 786 goes under 788, and 788 under Shape because 790 lies
            // beyond kLast. Odd IDs go directly under Shape. Counting down declares each
            // superclass before its subclass.
            Shape::Declare(id, id % 2 == 0 && id + 2 <= kLast ? id + 2 : kShape, db);
        }
    };
    declare();
    db->addIndex(kShape, kWidthTag);
    IDs all;
    // Class and width both fall from 789 to 720 while the object IDs rise. Hence the order by
    // width is the reverse of `all`, and the object of kFirst is its last element.
    for (KivClassID id = kLast; id >= kFirst; --id) all.push_back(db.add<Shape>(id, id)->getID());
    // A class without indices, which must not pick up the tree of the record that it displaces.
    db->addClass(db->getMetaClass(kKivContainerLocationID));

    for (const bool reopened : {false, true}) {
        if (reopened) {
            db.commitAndReopen();
            // The classes were declared for this one database, so they are declared again after it
            // is reopened and before its objects are read.
            declare();
        }
        EXPECT_EQ(Matches(db, kKivPersistID, true, nullptr), all);
        EXPECT_EQ(Matches(db, kFirst, true, LongKey(kWidthTag, kFirst)), IDs{all.back()});
        EXPECT_EQ(db.idsBy(kWidthTag, kShape), IDs(all.rbegin(), all.rend()));
        TKivSwizzler<CKivIterator> cursor;
        db->getIterator(cursor, kShape, true, nullptr, nullptr, false);
        EXPECT_EQ(IDsOf(cursor).size(), all.size());
    }
}

// Eleven entries are more than the 8 that a list node holds, and the 10 left after the removal
// still are, so the root cannot be a leaf. The numbers are unsorted and 3 occurs twice, which
// shows that the list neither sorts nor merges its entries.
TEST(Catalogue, ASubclassListKeepsItsOrderAcrossNodes) {
    const ScratchDatabase db;
    db.add<Shape>(kCircle);
    std::vector<KivClassID> listed = {9, 3, 7, 3, 1, 8, 2, 6, 5, 4, 12};
    {
        const Record circle(db, kCircle);
        for (const KivClassID id : listed) circle.node->addSubclass(circle.position, id);
        // Removes only the first 3, at index 1, and leaves the later one. The 99 after it is not
        // in the list, and removing it changes nothing.
        circle.node->removeSubclass(circle.position, 3);
        circle.node->removeSubclass(circle.position, 99);
        listed.erase(listed.begin() + 1);
    }
    db.commitAndReopen();

    const Record circle(db, kCircle);
    const TKivSwizzler<CKivCollection> root = circle.node->getSubclassRoot(circle.position);
    EXPECT_FALSE(root->isLeaf());
    EXPECT_EQ(CKivSubclass::GetClassIDs(root, true), listed);
    EXPECT_EQ(circle->getSubclasses().getCount(), 10);
    EXPECT_EQ(circle.node->getIDOfSubclass(root), kCircle);
}

TEST(Catalogue, AClassThatIsItsOwnSubclassFails) {
    const ScratchDatabase db;
    db.add<Shape>(kTriangle);
    const Record triangle(db, kTriangle);
    // Shape is already above Triangle by way of Polygon, so this entry closes a circle. Counting
    // and iterating in either direction must then end in a failure and not go round forever.
    triangle.node->addSubclass(triangle.position, kShape);

    EXPECT_KIV_FAILURE(db->getObjectCount(kShape, true), "OS Error!");
    for (const bool ascending : {true, false}) {
        TKivSwizzler<CKivIterator> cursor;
        const auto walk = [&] {
            db->getIterator(cursor, kShape, true, nullptr, nullptr, ascending);
            IDsOf(cursor);
        };
        EXPECT_KIV_FAILURE(walk(), "OS Error!");
    }
}

TEST(Catalogue, AnotherClassTreeTakesThePlaceOfTheOldUnlessItIsEmpty) {
    const ScratchDatabase db;
    db.add<Shape>(kSquare);
    // Commits the Square before a root fresh from GetOne replaces the catalogue. After that the
    // Square is no longer counted, and the Circle added later is the only object found under class
    // 0, which here takes in the whole catalogue.
    TKivSwizzler<CKivClass> root;
    CKivClass::GetOne(root, db);
    db.commit();
    CKivDatabaseParts::FileOf(*db.get()).setClassRoot(root, true, db);
    EXPECT_EQ(db->getChildOffset(root), 3);
    db.commitAndReopen();
    EXPECT_EQ(db->getObjectCount(kSquare), 0);
    db.add<Shape>(kCircle);
    EXPECT_EQ(db->getObjectCount(0, true), 1);

    CKivClass::GetOne(root, db);
    // Passed with false, the fresh root is not kept: no root is loaded, and even kKivPersistID has
    // no record, hence the -1.
    CKivDatabaseParts::FileOf(*db.get()).setClassRoot(root, false, db);
    EXPECT_EQ(CKivDatabaseParts::FileOf(*db.get()).getClassRoot().getLoadedRoot(), nullptr);
    EXPECT_EQ(CKivClass::GetObjectCount(db, kKivPersistID, true), -1);
}

TEST(Catalogue, StoresAClassRecordInItsFixedLayoutAndChecksIt) {
    const ScratchDatabase db;
    db->addIndex(kCircle, kWidthTag);
    db.add<Shape>(kCircle);
    db.add<Shape>(kCircle);
    db.commit();

    Bytes expected;
    {
        const Record circle(db, kCircle);
        Append(expected, 4, {kCircle});
        Append(expected, 1, {0});           // temporary
        Append(expected, 4, {2, 0, 0, 0});  // objects, two locations, subclass mark
        Append(expected, 2, {0, 2});        // subclasses, indices
        // Indices are packed one after the other, each as long as its tags need: three 4-byte
        // values, a 2-byte tag count and 4 bytes a tag, so 18 bytes with one tag and 22 with two.
        // The 0 that ends the last row is what follows the second index.
        Append(expected, 4, {circle->getIndex(0).getMark(), 0x815A0097, kCircle});
        Append(expected, 2, {1});
        Append(expected, 4, {0x5AC10000, circle->getIndex(1).getMark(), 0x815A00A0, kCircle});
        Append(expected, 2, {2});
        Append(expected, 4, {kWidthTag, 0x5AC10000, 0});
        // The length covers 8 bytes of header and 16 records of 285 bytes, 4568 in all, however
        // few records are in use.
        EXPECT_EQ(circle.node->getFileLength(db->getOutputFormat()), 8 + 16 * 285);
    }
    db->close();
    const Bytes file = ReadFile(db.path());
    // The record is found by its contents, as its place in the file is not fixed by the test.
    const auto start = std::search(file.begin(), file.end(), expected.begin(), expected.end());
    ASSERT_NE(start, file.end());

    // Offsets count from the class ID at 0. The object count takes bytes 5 to 8, least significant
    // first, so 0xFF at 8 makes it negative. The subclass count is at 21, the index count at 23,
    // and the tag count of the first index at 37, after 25 bytes of fields and 12 of that index.
    const struct {
        const char* name;
        int offset;
        uint8_t value;
    } damages[] = {{"negative object count", 8, 0xFF},
                   {"negative subclass count", 22, 0x80},
                   {"nine indices", 23, 9},
                   {"negative index count", 24, 0xFF},
                   {"five tags", 37, 5}};
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.name);
        // Starts from the intact image each time, so a failure can come only from the one byte
        // changed in this round.
        Bytes damaged = file;
        damaged[(start - file.begin()) + damage.offset] = damage.value;
        WriteFile(db.path(), damaged);
        EXPECT_KIV_FAILURE(db.open(), "OS Error!");
    }
}

TEST(Catalogue, ARecordThatHoldsOneIndexTwiceIsRefused) {
    const ScratchDatabase db;
    db.add<Shape>(kCircle);
    db->addIndex(kCircle, kWidthTag);
    db->addIndex(kCircle, kHeightTag);
    db.commit();
    // The pattern is the tail of the height index: owner, tag count, then tags. Its first tag lies
    // 4 + 2 = 6 bytes in, and overwriting it with kWidthTag makes the index equal to the width
    // index of the same class.
    Bytes height;
    Append(height, 4, {kCircle});
    Append(height, 2, {2});
    Append(height, 4, {kHeightTag, 0x5AC10000});
    db->close();
    Bytes file = ReadFile(db.path());
    const auto at = std::search(file.begin(), file.end(), height.begin(), height.end());
    ASSERT_NE(at, file.end());
    Patch(file, static_cast<size_t>(at - file.begin()) + 6, 4, kWidthTag);
    WriteFile(db.path(), file);
    EXPECT_KIV_FAILURE(db.open(), "OS Error!");
    // A refused file must stay as it was, byte for byte.
    EXPECT_EQ(ReadFile(db.path()), file);
}

TEST(Catalogue, ANodeThatClaimsMoreEntriesThanItsKindHoldsFails) {
    const ScratchDatabase db;
    AddOneOfEach(db);
    db.commit();
    const KivMark catalogue = CKivDatabaseParts::FileOf(*db.get()).getClassRoot().getMark();
    const KivMark polygonList = Record(db, kPolygon)->getSubclasses().getMark();
    db->close();
    // Polygon lists Triangle and Square. Its node has room for more, and there Triangle is
    // repeated, so that only the limit of 8 tells a longer list apart from a sound one.
    constexpr int kCountOffset = 6;
    constexpr int kEntriesOffset = 8;
    Bytes file = ReadFile(db.path());
    // A mark serves as an offset into the file image here. Entries 0 and 1 are the real ones, and
    // 2 to 8 are filled so that even a count of nine meets only valid class IDs.
    for (int entry = 2; entry < 9; ++entry) {
        Patch(file, polygonList + kEntriesOffset + 4 * entry, 4, kTriangle);
    }

    const struct {
        const char* name;
        KivMark node;
        uint32_t count;
        int32_t polygons;  // 0: the file is refused
    } cases[] = {{"eight subclasses", polygonList, 8, 9},
                 {"nine subclasses", polygonList, 9, 0},
                 {"seventeen class records", catalogue, 17, 0},
                 {"every bit of the count of class records", catalogue, 0xFFFF, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes damaged = file;
        Patch(damaged, c.node + kCountOffset, 2, c.count);
        WriteFile(db.path(), damaged);
        // Opening and counting are one step here, so the test accepts a failure in either of them.
        const auto countPolygons = [&] {
            db.open();
            return db->getObjectCount(kPolygon, true);
        };
        if (c.polygons != 0) {
            EXPECT_EQ(countPolygons(), c.polygons);
        } else {
            EXPECT_KIV_FAILURE(countPolygons(), "OS Error!");
        }
        db->close();
    }
}

TEST(Catalogue, ANodeNeverOutgrowsTheRoomThatItsFormatReserves) {
    const ScratchDatabase db;
    // Both limits are set before anything is stored, so the nodes are laid out with them from the
    // start.
    db->getOutputFormat()->fClassesPerNode = 1;
    db->getOutputFormat()->fIndicesPerClass = 2;
    db->addIndex(kPolygon, kWidthTag);
    IDs all = {db.add<Shape>(kTriangle, 1)->getID()};
    db.commit();  // A record a node, each with room for the object-ID index and one more.

    // For a class with a record and one without, itself and as the heir of a superclass.
    EXPECT_KIV_FAILURE(db->addIndex(kTriangle, kHeightTag), "OS Error!");
    EXPECT_KIV_FAILURE(db->addIndex(kSquare, kHeightTag), "OS Error!");
    // Shape has room for another index itself, but Polygon below it already holds two and would
    // inherit a third. The request must fail as a whole, and the checks that follow show that no
    // class kept a part of it.
    EXPECT_KIV_FAILURE(db->addIndex(kShape, kHeightTag), "OS Error!");
    for (const KivClassID classID : {kShape, kTriangle, kSquare}) {
        EXPECT_EQ(db->getIndex(classID, kHeightTag), nullptr) << classID;
    }
    EXPECT_EQ(StoredIndices(db, kShape), std::vector<KivTag>{kKivIdentityTag});
    all.push_back(db.add<Shape>(kSquare, 2)->getID());
    db.commitAndReopen();
    EXPECT_EQ(Matches(db, kShape, true, nullptr), all);
    // Square gets its record only now, after the refusals, and takes over the width index of
    // Polygon but no trace of the height index.
    EXPECT_EQ(StoredIndices(db, kSquare), (std::vector<KivTag>{kKivIdentityTag, kWidthTag}));
    EXPECT_EQ(TreeOf(db, kPolygon, kWidthTag), all);
}

/// While it lives, databases are written with room for this many class records a node and
/// indices a class.
class SmallerFormat : public CKivFormatMgr {
public:
    explicit SmallerFormat(uint32_t classesPerNode, uint16_t indicesPerClass = kKivMaxIndices)
        : CKivFormatMgr(1, 0), fClassesPerNode(classesPerNode), fIndicesPerClass(indicesPerClass) {}

    CKivFormat* getFormat(CKivStream* stream, bool forOutput, uint32_t kivFormat,
                          uint32_t userFormat) override {
        CKivFormat* format = CKivFormatMgr::getFormat(stream, forOutput, kivFormat, userFormat);
        // Only output formats are changed. A format for input has to keep the counts that its file
        // was written with, or the records in it would be read at the wrong places.
        if (forOutput) {
            format->fClassesPerNode = fClassesPerNode;
            format->fIndicesPerClass = fIndicesPerClass;
        }
        return format;
    }

private:
    uint32_t fClassesPerNode;
    uint16_t fIndicesPerClass;
};

TEST(Catalogue, AClassRegisteredWithMoreIndicesThanTheFormatHoldsGetsNone) {
    // The manager comes before the database so that it is in place when the database asks for its
    // format, and it outlives the database at the end of the test.
    const SmallerFormat manager(1, 2);
    const ScratchDatabase db;
    const IDs all = {db.add<Shape>(kTriangle)->getID(), db.add<Shape>(kCircle)->getID()};
    db.commit();
    for (const KivClassID classID : {kSquare, kCircle}) {
        // Adds the indices to the registered classes and not to the catalogue, so nothing fails
        // yet. With the object-ID index each class would need three, where the format holds two.
        for (const KivTag tag : {kWidthTag, kHeightTag}) CKivMetaClassBase::AddIndex(classID, tag);
    }

    // A record that would be given them, and a class that would come to the catalogue with them.
    EXPECT_KIV_FAILURE(db->resetMetaClassInformation(), "OS Error!");
    EXPECT_EQ(StoredIndices(db, kCircle), std::vector<KivTag>{kKivIdentityTag});
    EXPECT_KIV_FAILURE(db.add<Shape>(kSquare), "OS Error!");
    // The failed add leaves no record behind for Square, not even an empty one.
    EXPECT_EQ(CKivClass::GetObjectCount(db, kSquare, true), -1);
    db.commitAndReopen();
    EXPECT_EQ(Matches(db, kShape, true, nullptr), all);
}

TEST(Catalogue, AFileIsNotConvertedToAFormatWithTooFewIndicesForOneOfItsClasses) {
    const ScratchDatabase db;
    for (const KivTag tag : {kWidthTag, kHeightTag}) db->addIndex(kTriangle, tag);
    const IDs all = {db.add<Shape>(kTriangle, 1, 2)->getID(), db.add<Shape>(kSquare)->getID()};
    db.commit();
    db->close();
    const Bytes file = ReadFile(db.path());
    {
        const SmallerFormat manager(1, 2);
        // Opening for writing would convert the file, and Triangle has three indices for two
        // places. Opening for reading, below, does not convert and therefore succeeds with the
        // same manager.
        EXPECT_KIV_FAILURE(db.open(), "OS Error!");
        EXPECT_FALSE(db->isOpen());
        EXPECT_EQ(ReadFile(db.path()), file);
        db.open(kKivReadPermission);
        EXPECT_EQ(Matches(db, kShape, true, nullptr), all);
        db->close();
    }
    // The manager is gone by now, so the file opens for writing in the usual format with its three
    // indices intact.
    db.open();
    EXPECT_EQ(StoredIndices(db, kTriangle),
              (std::vector<KivTag>{kKivIdentityTag, kWidthTag, kHeightTag}));
    EXPECT_EQ(TreeOf(db, kTriangle, kHeightTag), IDs{all[0]});
}

TEST(Catalogue, TheTreeSplitsAtTheClassesANodeOfTheFormatHolds) {
    // Declared for every database, since converting a file reads all of its objects.
    constexpr KivClassID kFirst = 640;
    constexpr KivClassID kLast = 659;
    for (KivClassID id = kFirst; id <= kLast; ++id) Shape::Declare(id, kShape);
    CKivMetaClassBase::SortMetaClasses();
    constexpr size_t kClassesPerNodeOffset = 39;
    const auto expectAll = [](const ScratchDatabase& db, const IDs& all, uint32_t perNode) {
        EXPECT_EQ(Matches(db, kKivPersistID, true, nullptr), all);
        // Compares only the lowest byte of the stored count, which is enough for the small counts
        // used here.
        EXPECT_EQ(ReadFile(db.path()).at(kClassesPerNodeOffset), perNode);
    };
    // With Shape and kKivPersistID there are 22 records, which need at least 3 nodes of eight, 8
    // nodes of three, or 22 nodes of one.
    for (const uint32_t perNode : {8U, 3U, 1U}) {
        SCOPED_TRACE(perNode);
        {
            const SmallerFormat manager(perNode);
            const ScratchDatabase db;
            IDs all;
            // Descending, so that every new record goes in front of the others.
            for (KivClassID id = kLast; id >= kFirst; --id) {
                all.push_back(db.add<Shape>(id, id)->getID());
                // Committing after each class writes the tree at every stage of its growth, and
                // not just its final shape.
                db.commit();
            }
            db.reopen();
            expectAll(db, all, perNode);
        }

        // A file of the usual format converts to the smaller nodes, and back.
        const ScratchDatabase db;
        IDs all;
        for (KivClassID id = kFirst; id <= kLast; ++id)
            all.push_back(db.add<Shape>(id, id)->getID());
        db.commit();
        db->close();
        {
            const SmallerFormat manager(perNode);
            db.open();
            // Reopening for reading shows that the conversion reached the file, since nothing is
            // converted in this mode.
            db.reopen(kKivReadPermission);
            expectAll(db, all, perNode);
            db->close();
        }
        db.open();
        db.reopen(kKivReadPermission);
        expectAll(db, all, kKivMaxClassesPerNode);
    }
}

// The slots of a record come from the file's format, so a damaged header could make its length
// overflow.
TEST(Catalogue, AFormatWithMoreSlotsThanARecordCanHoldFails) {
    const ScratchDatabase db;
    db.add<Shape>(kTriangle);
    db.commit();
    db->close();
    Bytes file = ReadFile(db.path());
    constexpr size_t kIndicesPerClassOffset = 33;
    constexpr size_t kClassesPerNodeOffset = 39;
    // Sets 65535 indices a class and 65535 classes a node. That is 4294836225 slots for a node, so
    // at more than one byte a slot the length no longer fits in 32 bits.
    for (const size_t offset : {kIndicesPerClassOffset, kClassesPerNodeOffset}) {
        file[offset] = 0xFF;
        file[offset + 1] = 0xFF;
    }
    WriteFile(db.path(), file);
    EXPECT_KIV_FAILURE(db.open(), "OS Error!");
}

TEST(Catalogue, ARecordReadsBackFromItsStandaloneFormInEveryVersion) {
    const ScratchDatabase db;
    db->addIndex(kShape, kWidthTag);
    db.add<Shape>(kTriangle);
    db.add<Shape>(kPolygon);
    const Record polygon(db, kPolygon);
    CKivContainerStream* stream = db->getStream();
    // Reserves room for the longest form, which is that of version 0x200 with 20 + 96 = 116 bytes.
    const KivMark mark = db->getSpace(512);

    // Version 0x200 writes eight index slots whether used or not, and later ones only the two in
    // use. Before 0x301 no owner is read back, so the inherited index seems to belong to Polygon
    // itself; before 0x400 its tag reads as kKivNullTag. In 0x600 the length of an index depends
    // on its tags, 18 and 22 bytes here.
    const struct {
        uint32_t version;
        uint32_t length;
        KivClassID owner;
        KivTag tag;
    } cases[] = {
        {0x200, 20 + 8 * 12, kPolygon, kKivNullTag}, {0x300, 19 + 2 * 8, kPolygon, kKivNullTag},
        {0x301, 19 + 2 * 12, kShape, kKivNullTag},   {0x400, 19 + 2 * 16, kShape, kWidthTag},
        {0x501, 27 + 2 * 16, kShape, kWidthTag},     {0x600, 31 + 18 + 22, kShape, kWidthTag}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        // Reading and writing are both switched to the old version, and each focus puts the former
        // value back at the end of the round.
        const TKivFocus input(stream->getInputFormat()->fKivFormat, c.version);
        const TKivFocus output(stream->getOutputFormat()->fKivFormat, c.version);
        {
            // The block ends the writing focus before the reading one starts at the same mark.
            const CKivIOFocus writing(stream, mark, kKivIOWrite);
            polygon->writeObject(stream);
            EXPECT_EQ(stream->getMark() - mark, c.length);
        }
        EKivClassEntry copy;
        const CKivIOFocus reading(stream, mark, kKivIORead);
        copy.readObject(stream);
        EXPECT_EQ(copy.getID(), kPolygon);
        EXPECT_EQ(copy.getObjectCount(), 1U);
        EXPECT_EQ(copy.getSubclasses().getMark(), polygon->getSubclasses().getMark());
        ASSERT_EQ(copy.getIndexCount(), 2);
        EXPECT_EQ(copy.getIndex(0).getMark(), polygon->getIndex(0).getMark());
        EXPECT_EQ(copy.getIndex(0).getClassID(), kKivIDIndexClassID);
        EXPECT_EQ(copy.getIndex(1).getOwnerID(), c.owner);
        EXPECT_EQ(copy.getIndex(1).getOrder().getFirstTag(), c.tag);
    }
}

TEST(CatalogueObjects, SiblingsWithLongEqualTextsLeaveASharedTree) {
    const ScratchDatabase db;
    db->addIndex(kShape, kLabelTag);
    // The texts agree in their first 36 characters and differ only in the last, which runs from z
    // for object 1 down to r for object 9. A comparison that stops early could not find the right
    // entry to remove.
    const std::string stem(36, 'x');
    for (int32_t i = 0; i < 9; ++i) {
        db.add<Shape>(kShapeClasses[i % 5], 0, 0, stem + static_cast<char>('z' - i));
    }
    db.commitAndReopen();

    TKivSwizzler<CKivPersist> shape;
    for (const KivObjectID id : {3, 5, 9}) {
        CKivPersist::FindByID(shape, db, kShape, id);
        db->removeObject(shape);
    }
    CKivPersist::FindByID(shape, db, kShape, 2);
    shape->setValue(kLabelTag, kKivStringType, (stem + 'a').c_str());
    // Object 2 now ends in a and moves from near the end to the front. The rest follow from s for
    // object 8 to z for object 1.
    EXPECT_EQ(TreeOf(db, kShape, kLabelTag), (IDs{2, 8, 7, 6, 4, 1}));
    EXPECT_EQ(db->getObjectCount(kShape), 6);
}

TEST(CatalogueObjects, AFindByIDAsksAboutAnUndeclaredClassAsOneLookUpDoes) {
    const ScratchDatabase db;
    AddOneOfEach(db);
    constexpr KivObjectID kCircleID = 5;
    // The Circle and its record stay in the database, but its class can no longer be looked up.
    db->unregisterMeta(db->getMetaClass(kCircle));

    static int asked = 0;
    const TKivFocus<KivNotifyFunc> counting(
        CKivEnvironment::FEnvironment->fNotifyFunc,
        [](uint32_t event, const CKivDatabase*, void*, uintptr_t) -> int32_t {
            if (event == kKivNotifyClassIDMissing) ++asked;
            return 0;
        });
    // The counter is static because the callback captures nothing, so it must be reset in case the
    // test runs more than once in a process.
    asked = 0;
    EXPECT_EQ(db->getMetaClass(kCircle), nullptr);
    // The number of notifications for one look-up is measured, not assumed. It has to be above 0,
    // or the comparisons below would prove nothing.
    const int perLookUp = asked;
    ASSERT_GT(perLookUp, 0);

    for (const KivClassID selected : {kCircle, kShape}) {
        asked = 0;
        TKivSwizzler<CKivPersist> shape;
        CKivPersist::FindByID(shape, db, selected, kCircleID);
        EXPECT_EQ(shape, nullptr) << selected;
        EXPECT_EQ(asked, perLookUp) << selected;
    }
}

TEST(CatalogueObjects, IndexingAnUnstoredObjectAddsItOnce) {
    const ScratchDatabase db;
    db->addIndex(kShape, kWidthTag);
    // Either tag must store the object and enter it in both trees. A second entry for the same
    // object would show up as a repeated ID.
    for (const KivTag tag : {kWidthTag, kKivIdentityTag}) {
        const TKivSwizzler<Shape> shape = new Shape(kShape);
        db->indexObject(shape, tag);
        EXPECT_TRUE(shape->isPermanent());
    }
    EXPECT_EQ(TreeOf(db, kShape, kKivIdentityTag), (IDs{1, 2}));
    EXPECT_EQ(TreeOf(db, kShape, kWidthTag), (IDs{1, 2}));
    EXPECT_EQ(db->getObjectCount(kShape), 2);
}

TEST(CatalogueObjects, OnlyARealLinkIsRemovedAndCounted) {
    const ScratchDatabase db;
    const ScratchDatabase other;
    db->addIndex(kShape, kWidthTag);
    db.add<Shape>(kShape, 5);
    const TKivSwizzler<Shape> twin = other.add<Shape>(kShape, 5);  // the same ID and width
    const TKivSwizzler<Shape> linked = other.add<Shape>(kShape, 3);
    db->addXDBLink(linked);
    // The twin was never linked but matches the object of this database in ID and width. A removal
    // that compared only those would take out the wrong entry.
    db->removeXDBLink(twin);

    // The class has objects in both files, and each entry has to find its own.
    other.commit();
    db.commitAndReopen();
    EXPECT_EQ(db.idsBy(kWidthTag, kShape), (IDs{2, 1}));
    TKivSwizzler<CKivPersist> found;
    db->findObject(found, kShape, false, LongKey(kWidthTag, 5));
    EXPECT_EQ(found->getDatabase(), db.get());

    db->removeXDBLink(linked);
    // The second removal finds no link and must not lower the count again, which would give 0
    // instead of 1.
    db->removeXDBLink(linked);
    EXPECT_EQ(db->getObjectCount(kShape), 1);
    EXPECT_TRUE(linked->isPermanent());
    db->removeObject(found);
    // With the last object gone, the record no longer names a location for its objects.
    EXPECT_EQ(Record(db, kShape)->getTargetLocation().getID(), 0);
}

/// A leaf of an inverted index whose entries are the values alone.
class InvertedLeaf
    : public TKivPersistClass<InvertedLeaf, TKivArrayNode<EKivEntryIndirect>, 0x710080> {
public:
    // Hands back, through `out`, a key made from the bare value. The entries store that value
    // where others store an object ID, so the key uses the identity tag.
    static void KeyManager(void* out, uint32_t, const void*, const void* value, const void*) {
        *static_cast<TKivSwizzler<CKivKey>*>(out) =
            LongKey(kKivIdentityTag, *static_cast<const int32_t*>(value));
    }

    void insertInvertedObject(CKivDoInvertVerb& verb, int32_t index, CKivPersist*,
                              const void* value, KivBaseType) override {
        const EKivEntryIndirect entry(*static_cast<const int32_t*>(value));
        insertEntry(verb, index, &entry, nullptr);
    }

    void updateEntry(int32_t index, const EKivEntry* entry) override {
        entryAt(index) = *static_cast<const EKivEntryIndirect*>(entry);
    }

    bool getEntryValue(int32_t index, KivTag tag, KivBaseType type, void* value) const override {
        return entryAt(index).getValue(tag, type, value);
    }
};

TEST(CatalogueObjects, AnInvertedIndexGetsOneEntryForEachValue) {
    InvertedLeaf::RegisterClass("InvertedLeaf", kKivPersistID, InvertedLeaf::KeyManager);
    const ScratchDatabase db;
    db.add<Shape>(kCircle, 7, 7);
    // The index is added after the Circle, so it has to be filled from an object already stored,
    // while the Square enters it on being added.
    db->addIndex(kShape, kWidthTag, 0, true, InvertedLeaf::kClassID | kKivInvertedIndexFlag);
    const TKivSwizzler<Shape> square = db.add<Shape>(kSquare, 9, 4);
    // TreeOf yields values here, not object IDs. The Circle gives 7 twice but gets one entry, and
    // the Square gives 9 and 4; removing the Square must take out both of its entries.
    EXPECT_EQ(TreeOf(db, kShape, kWidthTag), (IDs{4, 7, 9}));
    db->removeObject(square);
    EXPECT_EQ(TreeOf(db, kShape, kWidthTag), IDs{7});
}

TEST(CatalogueTemporaries, ATemporaryClassTakesOnlyItsOwnEntriesWithIt) {
    const ScratchDatabase db;
    db->addIndex(kShape, kWidthTag);
    db->addIndex(kPolygon, kHeightTag);
    db->addIndex(kPolygon, kLabelTag, 0, false);
    AddOneOfEach(db);
    db->markClassTemporary(kPolygon);
    // This second call does not take the mark away: the Polygon is still removed below.
    db->markClassTemporary(kPolygon, false);
    db.commit();

    // Opening for reading removes nothing, so all five objects remain. Only the opening for
    // writing that follows drops the Polygon, object 2.
    db.reopen(kKivReadPermission);
    EXPECT_EQ(db->getObjectCount(kShape), 5);
    db.reopen();
    EXPECT_EQ(db->getObjectCount(kShape), 4);
    EXPECT_EQ(TreeOf(db, kShape, kWidthTag), (IDs{1, 3, 4, 5}));
    EXPECT_EQ(TreeOf(db, kPolygon, kHeightTag), (IDs{3, 4}));
    // This index was added with false as its last argument and held nothing of the subclasses, so
    // it ends up empty. The height index is shared with them and keeps objects 3 and 4.
    EXPECT_EQ(TreeOf(db, kPolygon, kLabelTag), IDs{});
}

TEST(CatalogueTemporaries, TemporaryObjectsMayTakeOthersWithThem) {
    const ScratchDatabase db;
    db->addIndex(kShape, kWidthTag);
    // Each names by its width the object that goes with it: a later circle, or a square.
    for (int32_t id = 1; id <= 100; ++id) db.add<Shape>(id <= 80 ? kCircle : kSquare, id + 10);
    db->markClassTemporary(kCircle);
    db.commit();

    // Set only after the commit, so it acts during the removal on reopening. Circle 1 takes 11,
    // which takes 21, and so on up to Square 81, where the chain ends. Circles 71 to 80 reach the
    // Squares 81 to 90 and leave 91 to 100. The removal thus comes upon objects that are already
    // gone.
    const TKivFocus<std::function<void(Shape&)>> owning(Shape::FOnRemove, [&db](Shape& shape) {
        TKivSwizzler<CKivPersist> part;
        if (shape.getClassID() == kCircle) CKivPersist::FindByID(part, db, kShape, shape.width());
        if (part) db->removeObject(part);
    });
    db.reopen();
    db.commitAndReopen();
    const IDs left = {91, 92, 93, 94, 95, 96, 97, 98, 99, 100};
    EXPECT_EQ(Matches(db, kShape, true, nullptr), left);
    EXPECT_EQ(TreeOf(db, kShape, kWidthTag), left);
    EXPECT_EQ(db->getObjectCount(kShape), 10);
}

TEST(CatalogueTemporaries, AClassLargerThanTheBudgetIsEmptiedOnOpening) {
    const ScratchDatabase db;
    db->addIndex(kShape, kWidthTag);
    db.add<Shape>(kShape);
    for (int32_t i = 0; i < 2500; ++i) db.add<Shape>(kCircle, i);
    db->markClassTemporary(kCircle);
    db.commit();
    db->close();

    // The budget is lowered only after the file is built, so it bears on the emptying alone.
    // Spread over 2500 Circles, 163840 is about 65 for each.
    const ScopedBudget budget(160 * 1024);
    db.open();
    db.commitAndReopen();
    EXPECT_EQ(Matches(db, kShape, true, nullptr), IDs{1});
    EXPECT_EQ(TreeOf(db, kShape, kWidthTag), IDs{1});
}

TEST(CatalogueTemporaries, SingleObjectsGoOnlyWhenAllAreAskedFor) {
    const ScratchDatabase db;
    // Objects 1, 3, 5 and 6 are marked temporary one by one, with no mark on their class.
    // Reopening therefore keeps all six, and only the explicit call with true removes the four.
    for (int32_t i = 1; i <= 6; ++i) db.add<Shape>(kCircle)->setTemporary(i != 2 && i != 4);
    db.commitAndReopen();
    EXPECT_EQ(db->getObjectCount(kCircle), 6);
    db->removeTempObjects(true);
    EXPECT_EQ(Matches(db, kCircle, false, nullptr), (IDs{2, 4}));
}

}  // namespace
