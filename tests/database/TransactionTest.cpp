/*
 * Tests how transactions list changed objects, and how they commit or revert together with their
 * children. Reports through objectChanged settle an object's dirty kind and its place in the list
 * that a commit writes. ChangeIn puts a change into a chosen transaction, whereas setScore and
 * addPerson leave theirs to the database's default one.
 */
#include <gtest/gtest.h>

#include "database/DatabaseParts.h"
#include "kiv/database/Transaction.h"
#include "kiv/objectmodel/PersistGate.h"
#include "tests/database/Hooked.h"

namespace {

/// Changes the score behind the database's back, and records that in `transaction`.
void ChangeIn(CKivTransaction* transaction, Person* person, double score) {
    *static_cast<double*>(person->getValuePtr(kScoreTag, kKivDoubleType)) = score;
    // Writing through the pointer bypasses setScore, so without this report no transaction would
    // know of the change.
    transaction->objectChanged(person, kKivChanged);
}

TEST(Transaction, ReportsDecideTheKindAndWhetherAnObjectIsListed) {
    const ScratchDatabase db;
    const TKivSwizzler<Person> person = db.addPerson(1);
    db.commit();
    const struct {
        std::vector<KivDirtyKind> reports;
        KivDirtyKind kind;
    } cases[] = {
        {{kKivChanged, kKivChanged}, kKivChanged}, {{kKivAdded, kKivChanged}, kKivAdded},
        {{kKivAdded, kKivRemoved}, kKivClean},     {{kKivChanged, kKivRemoved}, kKivRemoved},
        {{kKivRemoved, kKivAdded}, kKivChanged},   {{kKivChanged, kKivClean}, kKivClean},
    };
    // An add followed by a removal cancels out and leaves nothing listed, while a removal followed
    // by an add counts as a change.
    for (const auto& c : cases) {
        {
            const TKivSwizzler<CKivTransaction> transaction = new CKivTransaction(db);
            for (const KivDirtyKind kind : c.reports) transaction->objectChanged(person, kind);
            EXPECT_EQ(person->getDirtyKind(), c.kind);
            EXPECT_EQ(CKivDatabaseParts::CommitOf(*db.get()).getChangedCount(),
                      c.kind != kKivClean ? 1 : 0);
        }
        // The transaction has gone with its block, and the object's dirty mark and list entry must
        // have gone with it.
        EXPECT_FALSE(person->isDirty());
        EXPECT_EQ(CKivDatabaseParts::CommitOf(*db.get()).getChangedCount(), 0);
    }
}

TEST(Transaction, ObjectsAreWrittenInTheOrderOfTheirFirstChange) {
    const ScratchDatabase db;
    constexpr KivObjectID kCount = 1200;  // Enough for a list of three levels.
    for (KivObjectID id = 1; id <= kCount; ++id) db.add<Hooked>(id);
    db.commit();

    IDs expected;
    IDs written;
    for (KivObjectID id = kCount; id > 0; --id) {
        const TKivSwizzler<Hooked> object = db.find<Hooked>(id);
        object->onWrite = [&written, id] { written.push_back(id); };
        object->setDirty();
        if (id % 5 == 0 && id > 100) expected.push_back(id);
    }
    // This pass runs upwards, against the order of the first one, and leaves 220 objects dirty. An
    // object reported again must keep its old place, so that 1200 is still written first and 105
    // last.
    for (KivObjectID id = 1; id <= kCount; ++id) {
        db.find(id)->setDirty(id % 5 == 0 && id > 100 ? kKivChanged : kKivClean);
    }
    db.commit();
    EXPECT_EQ(written, expected);
    EXPECT_EQ(CKivDatabaseParts::CommitOf(*db.get()).getChangedCount(), 0);
}

TEST(Transaction, AGivenTransactionTakesItsChildrenAndTheDefaultOneAlong) {
    for (const bool keep : {true, false}) {
        const ScratchDatabase db;
        const TKivSwizzler<Person> first = db.addPerson(1);
        const TKivSwizzler<Person> second = db.addPerson(2);
        db.commit();

        const TKivSwizzler<CKivTransaction> parent = new CKivTransaction(db);
        const TKivSwizzler<CKivTransaction> child = new CKivTransaction(db, nullptr, parent);
        EXPECT_EQ(child->getID(), parent->getID() + 1);
        ChangeIn(parent, first, 1);
        ChangeIn(child, second, 1);
        // The new person goes to the default transaction, which is neither parent nor child and
        // yet shares their fate.
        db.addPerson(3);
        if (keep) {
            EXPECT_TRUE(db->commit(kKivCommitChanges, true, parent));
        } else {
            db->revert(true, parent);
            EXPECT_EQ(second->score(), 0);
        }
        EXPECT_FALSE(db->isDirty());

        db.reopen();
        EXPECT_EQ(db.find(1)->score() + db.find(2)->score(), keep ? 2 : 0);
        EXPECT_EQ(db->getObjectCount(), keep ? 3 : 2);
    }
}

TEST(Transaction, AChildThatIsHeldUpHoldsUpItsParent) {
    const ScratchDatabase db;
    const TKivSwizzler<Person> first = db.addPerson(1);
    const TKivSwizzler<Person> second = db.addPerson(2);
    db.commit();

    first->setScore(1);
    const TKivSwizzler<CKivTransaction> child =
        new CKivTransaction(db, nullptr, db->getTransaction());
    ChangeIn(child, second, 2);
    {
        // The pin keeps the child from committing, so the parent has to return false and leave its
        // own change dirty too. Once the pin is gone, the commit below writes both and detaches
        // the child from its parent.
        const CKivPin pin(second);
        EXPECT_FALSE(db->getTransaction()->commit(db->getStream(), true, false, false, false));
        EXPECT_TRUE(first->isDirty());
    }
    db.commit();
    EXPECT_EQ(child->getParentTransaction(), nullptr);
    db.reopen();
    EXPECT_EQ(db.find(1)->score(), 1);
    EXPECT_EQ(db.find(2)->score(), 2);
}

}  // namespace
