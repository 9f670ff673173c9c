/*
 * Tests that searches of shape classes find the right objects whichever indexes serve them. Each
 * parameterized test defines one schema of indexes, stores shapes and runs the same queries
 * through several search calls. The expected answers come from plain Row records, filtered by
 * IsSelected and by each query's `accepts`, so they do not depend on the engine's own searches.
 * The later tests pin down single points: walk order, the choice of an index, how much is loaded,
 * use counts and the handling of thrown codes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "kiv/keys/ComplexKey.h"
#include "kiv/keys/TextKey.h"
#include "tests/database/Shapes.h"

namespace {

struct Row {
    KivObjectID id;
    KivClassID classID;
    int32_t width;
    int32_t height;
};

// With a count of 60, each of the 5 classes meets each of the 4 widths and each of the 3 heights
// exactly once; a smaller count leaves combinations out.
std::vector<Row> AddShapes(const ScratchDatabase& db, int32_t count) {
    std::vector<Row> rows;
    for (int32_t i = 0; i < count; ++i) {
        // The ID is predicted, not asked for: a new database is expected to number its objects 1,
        // 2, 3 in the order of adding. For i = 7 the row has ID 8, class kShapeClasses[2], width
        // 49 % 4 = 1 and height 1.
        const Row row{i + 1, kShapeClasses[i % 5], (i * 7) % 4, (i / 5) % 3};
        db.add<Shape>(row.classID, row.width, row.height);
        rows.push_back(row);
    }
    return rows;
}

// States the class tree a second time and must be kept in step with the declared one: triangles
// and squares lie under kPolygon, and any row lies under kShape and kKivPersistID. A class without
// subclasses, such as kTriangle, selects just itself, deep or not.
bool IsSelected(KivClassID classID, KivClassID selected, bool includeSubclasses) {
    if (classID == selected) return true;
    const bool underPolygon = classID == kTriangle || classID == kSquare;
    return includeSubclasses && (selected == kKivPersistID || selected == kShape ||
                                 (selected == kPolygon && underPolygon));
}

IDs Walk(CKivDatabase* db, const CKivSelect& selection, bool ascending) {
    TKivSwizzler<CKivIterator> cursor;
    db->getIterator(cursor, &selection, ascending);
    return IDsOf(cursor);
}

IDs Sorted(IDs ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
}

struct Schema {
    const char* name;
    void (*define)(CKivDatabase* db);
};

const Schema kSchemas[] = {
    {"NoIndex", [](CKivDatabase*) {}},
    {"SharedByAll",
     [](CKivDatabase* db) {
         db->addIndex(kShape, kWidthTag);
         db->addIndex(kShape, kHeightTag);
     }},
    {"OwnBeforeInherited",
     [](CKivDatabase* db) {
         db->addIndex(kPolygon, kHeightTag);
         db->addIndex(kShape, kWidthTag);
     }},
    {"OneNotInherited",
     [](CKivDatabase* db) {
         db->addIndex(kShape, kWidthTag, 0, false);
         db->addIndex(kShape, kHeightTag);
     }},
    {"SkipsAGeneration",
     [](CKivDatabase* db) {
         db->addIndex(kShape, kWidthTag, 0, false);
         // kPolygon lies between the two classes but gets no width index, although kTriangle below
         // it shares the tree of kShape.
         db->addIndex(kTriangle, kWidthTag, kShape, false);
     }},
    {"TwoTreesMeetInAGrandchild",
     [](CKivDatabase* db) {
         db->addIndex(kShape, kWidthTag, 0, false);
         db->addIndex(kTriangle, kWidthTag, kShape, false);
         db->addIndex(kShape, kHeightTag);
     }},
    {"OwnerGaveItUp",
     [](CKivDatabase* db) {
         db->addIndex(kShape, kWidthTag);
         // Removed from kShape alone; its subclasses keep the index they inherited.
         db->removeIndex(kShape, kWidthTag, false);
     }},
    {"InheritedBesideItsOwn",
     [](CKivDatabase* db) {
         db->addIndex(kPolygon, kHeightTag);
         db->addIndex(kShape, kHeightTag);
         db->removeIndex(kPolygon, kHeightTag, false);
     }},
};

// GoogleTest finds this function by its name and uses it to print the parameter, where it would
// otherwise print raw bytes.
void PrintTo(const Schema& schema, std::ostream* out) {
    *out << schema.name;
}

// Holds the same condition twice, as a key for the engine and as a test on a Row; the two must
// agree. The key is made afresh for each search, because a search may leave something behind in
// it.
struct Query {
    const char* name;
    TKivSwizzler<CKivKey> (*makeKey)();
    bool (*accepts)(const Row& row);
};

// Widths run from 0 to 3 and heights from 0 to 2, so a width of 9 in the last query matches
// nothing.
const Query kQueries[] = {
    {"no key", [] { return TKivSwizzler<CKivKey>(); }, [](const Row&) { return true; }},
    {"width", [] { return LongKey(kWidthTag, 2); }, [](const Row& r) { return r.width == 2; }},
    {"height", [] { return LongKey(kHeightTag, 1); }, [](const Row& r) { return r.height == 1; }},
    {"not the least", [] { return LongKey(kWidthTag, 0, kKivLess | kKivGreater); },
     [](const Row& r) { return r.width != 0; }},
    {"width and height", [] { return BothKeys(LongKey(kWidthTag, 1), LongKey(kHeightTag, 2)); },
     [](const Row& r) { return r.width == 1 && r.height == 2; }},
    {"height and a range of widths",
     [] {
         return BothKeys(LongKey(kHeightTag, 0), LongKey(kWidthTag, 1, kKivEqual | kKivGreater));
     },
     [](const Row& r) { return r.width >= 1 && r.height == 0; }},
    {"nothing", [] { return LongKey(kWidthTag, 9); }, [](const Row&) { return false; }},
};

// Runs one query in three ways: as a list of matches, as a search for a single object, and as four
// walks, with and without an order, up and down. `expected` must be in ascending order of ID,
// because the walks are sorted by ID before they are compared.
void ExpectSelects(CKivDatabase* db, KivClassID classID, bool deep, const Query& query,
                   const IDs& expected) {
    EXPECT_EQ(Matches(db, classID, deep, query.makeKey()), expected);

    TKivSwizzler<CKivPersist> found;
    db->findObject(found, classID, deep, query.makeKey());
    // Any of the matches will do for findObject, so its ID is looked up among them.
    EXPECT_EQ(found && std::count(expected.begin(), expected.end(), found->getID()) == 1,
              !expected.empty());

    for (const CKivOrder& order : {CKivOrder(), CKivOrder{kWidthTag}}) {
        for (const bool ascending : {true, false}) {
            const CKivSelect selection(classID, deep, query.makeKey(), &order);
            EXPECT_EQ(Sorted(Walk(db, selection, ascending)), expected)
                << "order of " << order.getCount() << ", ascending " << ascending;
        }
    }
}

class CatalogueSearchBySchema : public testing::TestWithParam<Schema> {};

// Shapes are added after the schema is defined, and the searches run once the database has been
// committed and reopened. Four classes, shallow and deep, with seven queries make 56 cases for
// each schema. The query for width 2 under kShape, for example, must find 15 of the 60 rows when
// deep.
TEST_P(CatalogueSearchBySchema, YieldsEachMatchOnce) {
    const ScratchDatabase db;
    GetParam().define(db);
    const std::vector<Row> rows = AddShapes(db, 60);
    db.commitAndReopen();

    for (const KivClassID classID : {kKivPersistID, kShape, kPolygon, kTriangle}) {
        for (const bool deep : {false, true}) {
            for (const Query& query : kQueries) {
                SCOPED_TRACE(testing::Message()
                             << classID << ", deep " << deep << ", " << query.name);
                IDs expected;
                for (const Row& row : rows) {
                    if (IsSelected(row.classID, classID, deep) && query.accepts(row)) {
                        expected.push_back(row.id);
                    }
                }
                ExpectSelects(db, classID, deep, query, expected);
            }
        }
    }
}

// Class 0 counts as the root of every class, so that its walk meets each object once.
TEST_P(CatalogueSearchBySchema, ClassZeroWithSubclassesYieldsEachObjectOnce) {
    const ScratchDatabase db;
    GetParam().define(db);
    const std::vector<Row> rows = AddShapes(db, 60);
    db.commitAndReopen();
    EXPECT_EQ(db->getObjectCount(0, true), 60);

    for (const Query& query : kQueries) {
        SCOPED_TRACE(query.name);
        IDs expected;
        for (const Row& row : rows) {
            if (query.accepts(row)) expected.push_back(row.id);
        }
        ExpectSelects(db, 0, true, query, expected);
        TKivSwizzler<CKivIterator> cursor;
        // This overload takes the class and the key directly, and its count is asked for before
        // any step is taken.
        db->getIterator(cursor, 0, true, query.makeKey());
        EXPECT_EQ(cursor->getCount(), static_cast<int32_t>(expected.size()));
    }
}

using Rows = std::map<KivObjectID, Row>;

/// Adds a shape, or removes one or changes its width or height, and notes it in `rows`.
void ChangeShapes(const ScratchDatabase& db, Rows& rows, std::mt19937& random) {
    // All three numbers are drawn on each call, whichever change follows. Of the ten values of
    // `what`, 0 to 4 add, 5 to 7 remove, 8 changes the width and 9 the height, so the database
    // tends to grow. An empty one gets a shape in any case.
    const auto width = static_cast<int32_t>(random() % 4);
    const auto height = static_cast<int32_t>(random() % 3);
    const uint32_t what = random() % 10;
    if (rows.empty() || what < 5) {
        const KivClassID classID = kShapeClasses[random() % 5];
        const KivObjectID id = db.add<Shape>(classID, width, height)->getID();
        rows[id] = {id, classID, width, height};
        return;
    }
    // Picks the first row at or above a random ID, which bridges the gaps left by removals. With
    // IDs 2, 5 and 9 the draw lies between 0 and 9, and a 3 leads to 5.
    auto row = rows.lower_bound(static_cast<KivObjectID>(random() % (rows.rbegin()->first + 1)));
    if (row == rows.end()) row = rows.begin();
    TKivSwizzler<Shape> shape;
    CKivPersist::FindByID(shape, db, row->second.classID, row->first);
    // A fatal failure here leaves just this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_TRUE(shape) << row->first;
    if (what < 8) {
        db->removeObject(shape);
        rows.erase(row);
    } else if (what == 8) {
        shape->setValue(kWidthTag, kKivLongType, &width);
        row->second.width = width;
    } else {
        shape->setValue(kHeightTag, kKivLongType, &height);
        row->second.height = height;
    }
}

/// Checks every kind of search of the family against what was committed.
void ExpectFinds(CKivDatabase* db, const Rows& committed) {
    for (const KivClassID classID : {kShape, kPolygon, kTriangle, kCircle}) {
        for (const bool deep : {false, true}) {
            for (const Query& query : kQueries) {
                SCOPED_TRACE(testing::Message()
                             << classID << ", deep " << deep << ", " << query.name);
                IDs expected;
                for (const auto& [id, row] : committed) {
                    if (IsSelected(row.classID, classID, deep) && query.accepts(row)) {
                        expected.push_back(id);
                    }
                }
                ExpectSelects(db, classID, deep, query, expected);
            }
        }
    }
}

TEST_P(CatalogueSearchBySchema, FollowsChangesThroughCommitsRevertsAndRecycling) {
    const ScratchDatabase db;
    GetParam().define(db);
    const ScopedBudget small(64 * 1024);
    std::mt19937 random(7);
    Rows committed;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        // Changes are noted in a copy, so after a revert `committed` is still right.
        Rows rows = committed;
        for (int change = 0; change < 80; ++change) {
            ASSERT_NO_FATAL_FAILURE(ChangeShapes(db, rows, random));
        }
        // Rounds 1, 5 and 9 revert, even rounds commit the changes, and rounds 3, 7 and 11 commit
        // all. Rounds 2, 5, 8 and 11 reopen the database, once straight after a revert. Searches
        // are checked in rounds 3, 7 and 11, so the last check sees a database just opened.
        if (round % 4 == 1) {
            db->revert();
        } else {
            db.commit(round % 2 == 0 ? kKivCommitChanges : kKivCommitAll);
            committed = rows;
        }
        if (round % 3 == 2) db.reopen();
        if (round % 4 == 3) ExpectFinds(db, committed);
    }
}

TEST(CatalogueSearch, FollowsIndicesThatComeAndGoAmongChanges) {
    const ScratchDatabase db;
    const ScopedBudget small(64 * 1024);
    std::mt19937 random(8);
    Rows committed;
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE(round);
        Rows rows = committed;
        for (int change = 0; change < 40; ++change) {
            // About one step in eight adds or drops an index, without asking whether the class has
            // it already.
            if (random() % 8 != 0) {
                ASSERT_NO_FATAL_FAILURE(ChangeShapes(db, rows, random));
                continue;
            }
            const KivClassID classID = kShapeClasses[random() % 5];
            const KivTag tag = random() % 2 == 0 ? kWidthTag : kHeightTag;
            const bool inherit = random() % 2 == 0;
            if (random() % 2 == 0) {
                db->addIndex(classID, tag, 0, inherit);
            } else {
                db->removeIndex(classID, tag, inherit);
            }
        }
        // A rebuild under memory pressure commits what came before it, so nothing is reverted.
        db.commit(round % 2 == 0 ? kKivCommitChanges : kKivCommitAll);
        committed = rows;
        if (round % 3 == 2) db.reopen();
        ExpectFinds(db, committed);
    }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, CatalogueSearchBySchema, testing::ValuesIn(kSchemas));

TEST(CatalogueSearch, DescendingIsTheExactReverseAcrossClasses) {
    const ScratchDatabase db;
    db->addIndex(kPolygon, kWidthTag);
    AddShapes(db, 10);
    const CKivSelect all(kShape);
    // With no order given, classes are walked one after another and each by ID, so the two shapes
    // of a class stand side by side: 1 and 6, then 2 and 7.
    EXPECT_EQ(Walk(db, all, true), (IDs{1, 6, 2, 7, 3, 8, 4, 9, 5, 10}));
    EXPECT_EQ(Walk(db, all, false), (IDs{10, 5, 9, 4, 8, 3, 7, 2, 6, 1}));

    // The polygons come out of their one tree, by width.
    const CKivSelect wide(kShape, true, LongKey(kWidthTag, 1, kKivGreater | kKivEqual));
    // IDs 1, 5 and 9 have width 0 and drop out. The polygons are 4 and 8 with width 1, 3 and 7
    // with width 2, and 2 with width 3; equal widths keep the order of ID. Shapes 6 and 10 belong
    // to classes outside kPolygon and come before and after.
    EXPECT_EQ(Walk(db, wide, true), (IDs{6, 4, 8, 3, 7, 2, 10}));
    EXPECT_EQ(Walk(db, wide, false), (IDs{10, 2, 7, 3, 8, 4, 6}));
}

/// The widths of the shapes that a walk of `classID` and its subclasses by width yields.
std::vector<int32_t> WidthsInOrder(CKivDatabase* db, KivClassID classID, bool ascending = true) {
    const CKivOrder byWidth{kWidthTag};
    TKivSwizzler<CKivIterator> cursor;
    db->getIterator(cursor, classID, true, nullptr, &byWidth, ascending);
    std::vector<int32_t> widths;
    TKivSwizzler<Shape> shape;
    for (cursor->currentObject(shape); cursor->more(); cursor->nextObject(shape)) {
        widths.push_back(shape->width());
    }
    return widths;
}

TEST(CatalogueSearch, AWalkInAnOrderComesOutInThatOrderWhateverServesItsClasses) {
    // A class whose index was declared before its subclass was made known.
    constexpr KivClassID kLateBase = 720;
    constexpr KivClassID kLateSubclass = 721;
    Shape::Declare(kLateBase, kKivPersistID);
    // Must stay between the two declarations, or the first case below would no longer match its
    // name.
    CKivMetaClass::AddIndex(kLateBase, kWidthTag);
    Shape::Declare(kLateSubclass, kLateBase);
    CKivMetaClass::SortMetaClasses();

    const struct {
        const char* name;
        KivClassID base;
        KivClassID subclass;
        void (*define)(CKivDatabase* db);
    } cases[] = {
        {"declared before the subclass", kLateBase, kLateSubclass, [](CKivDatabase*) {}},
        {"shared", kShape, kCircle, [](CKivDatabase* db) { db->addIndex(kShape, kWidthTag); }},
        {"not inherited", kShape, kCircle,
         [](CKivDatabase* db) { db->addIndex(kShape, kWidthTag, 0, false); }},
        {"each its own", kShape, kCircle,
         [](CKivDatabase* db) {
             db->addIndex(kShape, kWidthTag, 0, false);
             db->addIndex(kCircle, kWidthTag, 0, false);
         }},
    };
    const std::vector<int32_t> ascending{1, 3, 4, 5, 7, 9};
    const std::vector<int32_t> descending(ascending.rbegin(), ascending.rend());
    for (const auto& c : cases) {
        const ScratchDatabase db;
        c.define(db);
        // The widths of the two classes interleave, so walking one class after the other, each by
        // width, would give 3, 5, 9, 1, 4, 7. It takes one common tree or a merge to give the
        // expected order.
        for (const int32_t width : {3, 5, 9}) db.add<Shape>(c.base, width);
        for (const int32_t width : {4, 1, 7}) db.add<Shape>(c.subclass, width);
        EXPECT_EQ(WidthsInOrder(db, c.base), ascending) << c.name;
        EXPECT_EQ(WidthsInOrder(db, c.base, false), descending) << c.name;
    }
}

TEST(CatalogueSearch, AServedKeyLoadsOnlyWhatItFinds) {
    const ScratchDatabase db;
    db->addIndex(kShape, kWidthTag);
    // Shape i has ID i + 1 and width i, so width 77 belongs to ID 78 alone.
    for (int32_t i = 0; i < 200; ++i) db.add<Shape>(kShapeClasses[i % 5], i, 0);
    db.commitAndReopen();

    int32_t reads = 0;
    const TKivFocus<std::function<void()>> counting(Shape::FOnGetValue, [&reads] { ++reads; });
    EXPECT_EQ(Matches(db, kShape, true, LongKey(kWidthTag, 77)), IDs{78});
    // The height has no index and fits each of the 200 shapes, so the search has to find its index
    // through the second term.
    EXPECT_EQ(Matches(db, kShape, true, BothKeys(LongKey(kHeightTag, 0), LongKey(kWidthTag, 77))),
              IDs{78});
    // The limit covers both searches together, far below the 200 shapes that a scan would have to
    // look at.
    EXPECT_LT(reads, 5);
}

TEST(CatalogueSearch, ChoosesAnIndexForAKeyOrAnOrder) {
    const ScratchDatabase db;
    db->addIndex(kShape, kWidthTag);
    db->addIndex(kPolygon, kHeightTag);
    db.add<Shape>(kTriangle);
    const CKivOrder byWidth{kWidthTag, kKivIdentityTag};
    // `key` and `order` go in; the fields after them are what should come out. Seen from
    // kTriangle, the width index of kShape is number 1 and the height index of kPolygon is number
    // 2. An order outranks the key: with a key on height but an order by width, the width index is
    // chosen and must be scanned. With no order, the first term of the key decides, and the order
    // of the chosen index is filled in.
    const struct {
        const char* name;
        TKivSwizzler<CKivKey> key;
        CKivOrder order;
        KivClassID owner;
        int16_t number;
        bool scan;
        CKivOrder chosenOrder;
    } cases[] = {
        {"neither", nullptr, {}, kTriangle, 0, true, {}},
        {"key", LongKey(kWidthTag, 1), {}, kShape, 1, false, byWidth},
        {"order", nullptr, {kHeightTag}, kPolygon, 2, true, {kHeightTag}},
        {"both alike", LongKey(kWidthTag, 1), {kWidthTag}, kShape, 1, false, {kWidthTag}},
        {"key off the order", LongKey(kHeightTag, 1), {kWidthTag}, kShape, 1, true, {kWidthTag}},
        {"order unserved", nullptr, {kLabelTag}, 0, 0, true, {}},
        {"first term wins",
         BothKeys(LongKey(kHeightTag, 1), LongKey(kWidthTag, 1)),
         {},
         kPolygon,
         2,
         false,
         {kHeightTag, kKivIdentityTag}},
    };
    for (const auto& c : cases) {
        CKivOrder order = c.order;
        // Both start with values that the call must replace, -1 and the opposite of the expected
        // answer, so leaving them alone fails the test.
        int16_t number = -1;
        bool scan = !c.scan;
        EXPECT_EQ(CKivClass::GetOptimizerInfo(db, kTriangle, c.key, &order, number, scan), c.owner)
            << c.name;
        EXPECT_EQ(number, c.number) << c.name;
        EXPECT_EQ(scan, c.scan) << c.name;
        EXPECT_TRUE(order == c.chosenOrder) << c.name;
    }
}

TEST(CatalogueSearch, AKeyKeepsTheTermsInTheOrderOfTheIndexChosen) {
    const ScratchDatabase db;
    db->addIndex(kTriangle, kWidthTag);
    db->addIndex(kTriangle, kHeightTag);
    // Triangle n gets ID n, width n and height 7 - n, so the terms of the key below, width 3, ID 3
    // and height 4, all name triangle 3.
    for (int32_t width = 1; width <= 6; ++width) db.add<Shape>(kTriangle, width, 7 - width);
    // The width index takes the first two terms, and the key keeps that count. A second search,
    // wanting as many, asks every index, and the height index would take the last two.
    const TKivSwizzler<CKivAndKey> key = new CKivAndKey;
    key->addTerm(LongKey(kWidthTag, 3));
    key->addTerm(LongKey(kKivIdentityTag, 3));
    key->addTerm(LongKey(kHeightTag, 4));
    for (int search = 0; search < 2; ++search) {
        EXPECT_EQ(Matches(db, kTriangle, false, key), IDs{3}) << search;
    }
}

TEST(CatalogueSearch, CountsTheSharersOfAnIndex) {
    const ScratchDatabase db;
    db->addIndex(kShape, kWidthTag, 0, false);
    db->addIndex(kTriangle, kWidthTag, kShape, false);
    db->addIndex(kCircle, kWidthTag, kShape, false);
    db.add<Shape>(kTriangle);
    const CKivOrder order{kWidthTag, kKivIdentityTag};
    const KivClassID nodeClass = CKivClass::GetIndexID(db, kShape, 1);
    const CKivDoDBVerb index(db, nullptr, nullptr, kShape, order, nodeClass);
    // kCircle has joined the tree too, but it counts only once a circle is stored, which takes the
    // count from 2 to 3 below.
    EXPECT_EQ(CKivClass::GetIndexUseCnt(index), 2);
    db.add<Shape>(kCircle);
    EXPECT_EQ(CKivClass::GetIndexUseCnt(index), 3);

    const auto denominator = [&](KivClassID start) {
        return CKivClass::GetDenominatorID(db, start, kShape, nodeClass, &order, kKivNotCounted);
    };
    EXPECT_EQ(denominator(kShape), 0);
    // kPolygon has no part in this index, so the answer is the sharer below it.
    EXPECT_EQ(denominator(kPolygon), kTriangle);
    EXPECT_EQ(CKivClass::GetIndexID(db, kShape, 2), 0);

    // An index given up and declared again leaves an empty slot of the same order in front.
    db->addIndex(kShape, kHeightTag);
    db->removeIndex(kShape, kHeightTag, false);
    db->addIndex(kShape, kHeightTag);
    const CKivOrder byHeight{kHeightTag, kKivIdentityTag};
    const CKivDoDBVerb height(db, nullptr, nullptr, kShape, byHeight,
                              CKivClass::GetIndexID(db, kShape, 2));
    EXPECT_EQ(CKivClass::GetIndexUseCnt(height), 4);
}

TEST(CatalogueSearch, NotFoundEndsOnlyTheCurrentClass) {
    const ScratchDatabase db;
    AddShapes(db, 10);
    int32_t calls = 0;
    const KivEntryVisitor giveUp = [](CKivSwizzler&, const CKivCollection*, int32_t, int32_t code,
                                      void* count) -> uint32_t {
        ++*static_cast<int32_t*>(count);
        KivThrowCode(code);
    };
    CKivSelect all(kShape);
    // kKivNotFound ends the walk of one class and the next class goes on: ten shapes in five
    // classes make five calls, and the result is 0. Another code, 17, ends the whole walk at its
    // first call and arrives as a long, which makes six.
    EXPECT_EQ(db->doUntilKey(&all, giveUp, &calls, kKivNotFound), 0U);
    EXPECT_EQ(calls, 5);
    EXPECT_THROW(db->doUntilKey(&all, giveUp, &calls, 17), long);
    EXPECT_EQ(calls, 6);
    // This static must be back at 0 even though the last walk ended in an exception.
    EXPECT_EQ(CKivMetaClassBase::FObjClassID, 0);
}

}  // namespace
