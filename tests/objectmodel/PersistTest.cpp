#include <functional>
#include <memory>
#include <vector>

#include "kiv/indextrees/NodeClass.h"
#include "kiv/keys/TextKey.h"
#include "kiv/metadata/IDSwizzlerMember.h"
#include "kiv/metadata/RecordMember.h"
#include "kiv/objectmodel/PersistGate.h"
#include "tests/objectmodel/Store.h"
#include "tests/support/ExpectFailure.h"

namespace {

using Persist = Store;

constexpr KivTag kPeerTag = KivFourCharCode("peer");

/// Counts the objects of a class that are in memory.
struct Census {
    static inline int FLive = 0;
    Census() { ++FLive; }
    Census(const Census& /*other*/) { ++FLive; }
    Census& operator=(const Census&) = default;
    ~Census() { --FLive; }
};

/// Refers to one of its own kind, through a plain reference that nothing keeps in step.
class Peer : public TKivPersistClass<Peer, CKivPersist, 104> {
public:
    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID) {
        record = CKivRecordMember::Join(
            record, std::make_unique<CKivIDSwizzlerMember>(KivOffsetOf(&Peer::fPeer), kPeerTag,
                                                           "Peer", kClassID));
        return CKivPersist::CreateMetadata(record, classID);
    }

    CKivIDSwizzler fPeer{this};
    Census fCensus;
};

[[maybe_unused]] const bool gPeerRegistered = (Peer::RegisterClass("Peer"), true);

TEST_F(Persist, ACopyHasAFreshHeaderAndACloneHasTheValues) {
    EXPECT_EQ(CKivPersist().getFlags(), 0xC020);
    CKivPersist flagged;
    flagged.setFlags(0xFFFF);
    EXPECT_EQ(CKivPersist(flagged).getFlags(), 0xE1F0);

    const auto part = AddPart(db, 30);
    part->fNote.setText("brass");
    TKivSwizzler<Part> clone;
    part->clone(clone);
    EXPECT_EQ(clone->getID(), part->getID());
    EXPECT_FALSE(clone->isPermanent() || clone->isDirty());
    EXPECT_EQ(clone->fWeight, 30);
    EXPECT_STREQ(clone->fNote.getText(), "brass");
}

TEST_F(Persist, AnotherOfAStoredObjectJoinsItsDatabaseAndStaysFindable) {
    const auto part = AddPart(db, 30);
    TKivSwizzler<Part> another;
    part->getAnother(another, db);
    ASSERT_TRUE(another->isPermanent());
    EXPECT_NE(another->getID(), part->getID());
    SetWeight(another, 31);
    const KivObjectID id = another->getID();
    another.reset();
    reopen();

    EXPECT_EQ(db->getObjectCount(Part::kClassID), 2);
    TKivSwizzler<Part> found;
    CKivPersist::FindByID(found, db, Part::kClassID, id);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->fWeight, 31);

    // Not stored, not added.
    TKivSwizzler<Part> loose;
    found->clone(loose);
    loose->getAnother(another, db);
    EXPECT_FALSE(another->isPermanent());
}

TEST_F(Persist, TheRecordBeginsWithTheFlagWordAndTheVersion) {
    KivMark mark = 0;
    {
        const auto part = AddPart(db, 0x01020304);
        const uint32_t version = 0x0A0B;
        part->setValue(kKivVersionTag, kKivULongType, &version);
        part->setTemporary(true);
        mark = part->getMark();
        db->commit();
        EXPECT_TRUE(CKivPersist::IsLeaf(db->getStream(), mark));
    }
    db->close();
    Bytes file = ReadFile(path);
    EXPECT_EQ(Bytes(&file[mark], &file[mark + 10]),
              (Bytes{0x21, 0xE0, 0x0B, 0x0A, 0, 0, 4, 3, 2, 1}));

    file[mark] = file[mark + 1] = 0xFF;
    WriteFile(path, file);
    open();
    EXPECT_EQ(FindPart(db, 1)->getFlags(), 0xF9E0);
    EXPECT_EQ(FindPart(db, 1)->getVersion(), 0x0A0BU);
}

TEST_F(Persist, FieldsAreReachedByTagEvenWhileNobodyHoldsTheObject) {
    Part* part = new Part;
    const char* text = "12";
    EXPECT_TRUE(part->setValue(kColourTag, kKivStringPtrType, &text));
    double colour = 0;
    EXPECT_TRUE(part->getValue(kColourTag, kKivDoubleType, &colour));
    EXPECT_EQ(colour, 12.0);

    const TKivSwizzler<Part> holder(part);
    KivBaseType type = kKivLongType;
    EXPECT_EQ(part->getValueInfo(kColourTag, type), &part->fColour);
    EXPECT_EQ(type, kKivShortType);

    int16_t count = 0;
    EXPECT_FALSE(part->setValue(kKivReferenceCountTag, kKivShortType, &count));
    EXPECT_TRUE(part->getValue(kKivReferenceCountTag, kKivShortType, &count));
    EXPECT_GE(count, 1);
    EXPECT_EQ(part->getRefCnt(), 1);
}

TEST_F(Persist, TheReferenceCountReadByTagIsTheCallers) {
    Part* part = new Part;
    std::vector<TKivSwizzler<Part>> holders;
    for (int32_t held = 0; held <= 3; ++held) {
        int16_t count = -1;
        EXPECT_TRUE(part->getValue(kKivReferenceCountTag, kKivShortType, &count));
        EXPECT_EQ(count, held);
        int32_t wide = -1;
        EXPECT_TRUE(part->getValue(kKivReferenceCountTag, kKivLongType, &wide));
        EXPECT_EQ(wide, held);
        EXPECT_EQ(part->getRefCnt(), held);
        holders.emplace_back(part);
    }
}

TEST_F(Persist, AnUnknownTagGivesTheEmptyAnswerAndReportsNothing) {
    const auto part = AddPart(db, 1);
    db->commit();
    constexpr KivTag kUnknown = KivFourCharCode("none");
    int32_t value = 0;
    EXPECT_FALSE(part->getValue(kUnknown, kKivLongType, &value));
    EXPECT_FALSE(part->setValue(kUnknown, kKivLongType, &value));
    EXPECT_FALSE(part->adopt(kUnknown, part));
    EXPECT_EQ(part->getTagDataType(kUnknown), kKivNullDataType);
    TKivSwizzler<CKivIterator> cursor;
    part->getIterator(cursor, kUnknown);
    EXPECT_FALSE(cursor);
    EXPECT_FALSE(part->isDirty());
}

TEST_F(Persist, SettingAnIndexedFieldMovesItsEntryEvenWhenItFails) {
    const auto first = AddPart(db, 10);
    const auto second = AddPart(db, 20);
    db->commit();

    SetWeight(first, 30);
    EXPECT_EQ(first->getDirtyKind(), kKivChanged);
    EXPECT_FALSE(first->isBusy());
    EXPECT_FALSE(second->setDifferentValue(kWeightTag, kKivLongType, &second->fWeight));
    EXPECT_EQ(second->getDirtyKind(), kKivChanged);
    EXPECT_EQ(PartsByWeight(db), (Names{"20#2", "30#1"}));

    EXPECT_KIV_FAILURE(SetWeight(first, kFatalWeight), "OS Error!");
    EXPECT_FALSE(first->isBusy());
    reopen();
    EXPECT_EQ(PartsByWeight(db), (Names{"-666#1", "20#2"}));
    EXPECT_EQ(db->getObjectCount(Part::kClassID), 2);
}

TEST_F(Persist, AKeyForATagOrForTheObjectFindsIt) {
    AddPart(db, 10);
    const auto part = AddPart(db, 20);
    TKivSwizzler<CKivKey> keys[2];
    part->getTagKey(keys[0], kWeightTag);
    part->getUniqueKey(keys[1]);
    for (CKivKey* key : keys) {
        TKivSwizzler<Part> found;
        CKivPersist::Find(found, db, Part::kClassID, true, key);
        EXPECT_EQ(found.get(), part.get());
    }

    // A node of an index is indexed nowhere itself.
    TKivSwizzler<CKivPersist> leaf;
    CKivPersist::GetByClassID(leaf, kKivIDIndexClassID);
    ASSERT_TRUE(leaf);
    leaf->getUniqueKey(keys[1]);
    EXPECT_FALSE(keys[1]);
}

/// Each way of changing an object's keys, alone and from inside another request.
class Rekeying : public Store, public testing::WithParamInterface<bool> {
protected:
    void run(const std::function<void()>& change) {
        const TKivSwizzler<Part> trigger(new Part(50));
        if (GetParam()) trigger->fWhileAdded = change;
        db->addObject(trigger);
        if (!GetParam()) change();
    }
};

TEST_P(Rekeying, KeepsIndicesPartsAndRelations) {
    const TKivSwizzler<Owner> owner(new Owner);
    owner->setID(90);
    TKivSwizzler<Part> parts[5];
    for (int32_t i = 0; i < 5; ++i) {
        parts[i] = AddPart(db, i);
        parts[i]->fNote.setText("kept");
    }
    parts[1]->adopt(kOwnerTag, owner);
    db->commit();

    const TKivSwizzler<Part> sameID(new Part(70)), otherID(new Part(80));
    sameID->setID(4);
    otherID->setID(35);
    run([&] {
        SetWeight(parts[0], 60);
        parts[1]->setID(32);
        const int32_t id = 33;
        parts[2]->setValue(kKivIdentityTag, kKivLongType, &id);
        parts[3]->update(sameID);
        parts[4]->update(otherID);
    });
    const Names expected{"1#32", "2#33", "50#6", "60#1", "70#4", "80#35"};
    EXPECT_EQ(PartsByWeight(db), expected);

    reopen();
    EXPECT_EQ(PartsByWeight(db), expected);
    EXPECT_EQ(db->getObjectCount(Part::kClassID), 6);
    EXPECT_FALSE(FindPart(db, 2));
    const auto rekeyed = FindPart(db, 32);
    ASSERT_TRUE(rekeyed && rekeyed->fOwner.get());
    EXPECT_STREQ(rekeyed->fNote.getText(), "kept");
    EXPECT_EQ(rekeyed->fOwner.get()->getUseCnt(), 1);
}

INSTANTIATE_TEST_SUITE_P(Persist, Rekeying, testing::Bool());

TEST_F(Persist, ADetachedObjectRefusesTheChangesThatWouldBeLost) {
    const auto part = AddPart(db, 1);
    const TKivSwizzler<Part> unsaved(new Part);
    reopen();
    EXPECT_KIV_FAILURE(part->setID(9), "OS Error!");
    EXPECT_KIV_FAILURE(part->removeObject(), "OS Error!");
    EXPECT_KIV_FAILURE(part->update(unsaved), "OS Error!");
    CKivFormat format(0, kKivCurrentFormat);
    EXPECT_KIV_FAILURE(part->convert(&format, &format), "OS Error!");
    EXPECT_KIV_FAILURE(unsaved->addUse(nullptr), "OS Error!");
    EXPECT_EQ(PartsByWeight(db), Names{"1#1"});
}

TEST_F(Persist, AHeldObjectThatARevertOrACloseLetGoOfRefusesEveryChange) {
    const struct {
        const char* name;
        std::function<void(Part*)> change;
    } changes[] = {
        {"indexed value", [](Part* part) { SetWeight(part, 2); }},
        {"value",
         [](Part* part) {
             const int16_t colour = 5;
             part->setValue(kColourTag, kKivShortType, &colour);
         }},
        {"text", [](Part* part) { part->fNote.setText("changed"); }},
        {"report", [](Part* part) { part->setDirty(); }},
        {"temporary", [](Part* part) { part->setTemporary(true); }},
        {"add", [this](Part* part) { db->addObject(part); }},
    };
    AddPart(db, 1)->fNote.setText("kept");
    reopen();
    for (const bool reverts : {true, false}) {
        const TKivSwizzler<Part> held = FindPart(db, 1);
        if (reverts) {
            SetWeight(held, 3);
            db->revert();
            EXPECT_EQ(held->fWeight, 1);
        } else {
            reopen();
        }
        for (const auto& c : changes) {
            EXPECT_KIV_FAILURE(c.change(held), "OS Error!") << c.name << reverts;
        }
        EXPECT_TRUE(db->commit());
        reopen();
        const TKivSwizzler<Part> stored = FindPart(db, 1);
        EXPECT_EQ(stored->fWeight, 1) << reverts;
        EXPECT_EQ(stored->fColour, 0) << reverts;
        EXPECT_STREQ(stored->fNote.getText(), "kept") << reverts;
        EXPECT_EQ(db->getObjectCount(Part::kClassID), 1) << reverts;
    }
    // The object found again is the live one.
    SetWeight(FindPart(db, 1), 4);
    reopen();
    EXPECT_EQ(PartsByWeight(db), Names{"4#1"});
}

TEST_F(Persist, AGateKeepsOneObjectAliveAndBusyAndThenReportsIt) {
    TKivSwizzler<Part> first = AddPart(db, 1);
    const auto second = AddPart(db, 2);
    db->commit();
    {
        const CKivPersistGate recording(first, kKivRecording);
        const CKivPin pin(second);
        EXPECT_TRUE(!first->isBusy() && second->isBusy());
    }
    EXPECT_FALSE(first->isDirty() || second->isDirty());

    CKivPersistGate gate(kKivPinning);
    EXPECT_TRUE(gate.test(nullptr, 0, first) && gate.test(nullptr, 0, first));
    EXPECT_TRUE(first->isBusy() && !first->isDirty());
    gate.test(nullptr, 0, second);
    EXPECT_TRUE(!first->isBusy() && first->isDirty() && second->isBusy());

    first = new Part(3);
    gate.record(first);
    first.reset();
    EXPECT_EQ(static_cast<Part*>(gate.getObject())->fWeight, 3);
}

TEST_F(Persist, ReferencesCountUsesWhileTheirOwnerIsStored) {
    const TKivSwizzler<Owner> owner(new Owner), other(new Owner);
    const TKivSwizzler<Part> first(new Part(1));
    first->fOwner.assignIDSwizzler(Owner::kClassID, owner);
    EXPECT_FALSE(owner->isPermanent());
    db->addObject(first);
    EXPECT_TRUE(owner->isPermanent());

    const auto second = AddPart(db, 2);
    const auto third = AddPart(db, 3);
    second->adopt(kOwnerTag, owner);
    second->adopt(kOwnerTag, owner);
    third->fOwner.assignIDSwizzlerByID(Owner::kClassID, owner->getID());
    EXPECT_EQ(owner->getUseCnt(), 3);

    db->removeObject(first);
    second->adopt(kOwnerTag, other);
    EXPECT_TRUE(owner->isPermanent());
    third->orphanAll();
    EXPECT_FALSE(owner->isPermanent());
    EXPECT_TRUE(third->isPermanent() && third->fWeight == 3);

    reopen();
    const auto reloaded = FindPart(db, second->getID());
    EXPECT_EQ(reloaded->fOwner.getLoaded(), nullptr);
    EXPECT_EQ(reloaded->fOwner.get()->getID(), other->getID());
    EXPECT_TRUE(reloaded->fOwner.purge());
    EXPECT_TRUE(reloaded->fOwner.compareIDSwizzlerByID(other));
    EXPECT_EQ(db->getObjectCount(Owner::kClassID), 1);
}

TEST_F(Persist, ADatabaseRemovesAnObjectWithItsLastUseOnly) {
    const TKivSwizzler<Owner> owner(new Owner);
    for (int use = 0; use < 3; ++use) db->addUse(owner);
    EXPECT_EQ(owner->getUseCnt(), 3);
    for (const int32_t left : {2, 1}) {
        db->removeUse(owner);
        EXPECT_TRUE(owner->isPermanent()) << left;
        EXPECT_EQ(owner->getUseCnt(), left);
    }
    db->removeUse(owner);
    EXPECT_FALSE(owner->isPermanent());
    EXPECT_EQ(db->getObjectCount(Owner::kClassID), 0);
}

TEST_F(Persist, ObjectsThatReferToThemselvesOrEachOtherLeaveMemoryOnceRemoved) {
    const struct {
        const char* name;
        bool eachOther;
        bool temporary;  // emptied on opening, where the walk finds the referents by their IDs
    } cases[] = {
        {"itself", false, false},
        {"each other", true, false},
        {"itself, temporary", false, true},
        {"each other, temporary", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            const TKivSwizzler<Peer> first(new Peer), second(new Peer);
            db->addObject(first);
            db->addObject(second);
            first->fPeer.assignIDSwizzler(Peer::kClassID, c.eachOther ? second : first);
            second->fPeer.assignIDSwizzler(Peer::kClassID, c.eachOther ? first : second);
            first->setDirty();
            second->setDirty();
            if (c.temporary) db->markClassTemporary(Peer::kClassID);
            ASSERT_TRUE(db->commit());
            if (!c.temporary) {
                db->removeObject(first);
                db->removeObject(second);
            }
        }
        reopen();
        EXPECT_EQ(db->getObjectCount(Peer::kClassID), 0);
        db->close();
        EXPECT_EQ(Census::FLive, 0);
        open();
    }
}

TEST(IDSwizzler, ComparesByIDAndUnsavedObjectsByAddress) {
    const TKivSwizzler<CKivPersist> saved(new CKivPersist), a(new CKivPersist), b(new CKivPersist);
    saved->setID(5);
    const struct {
        KivObjectID id;
        CKivPersist* loaded;
        char identity;
    } references[] = {{0, nullptr, '-'}, {5, nullptr, 's'}, {0, saved, 's'},
                      {6, nullptr, 't'}, {0, a, 'a'},       {0, b, 'b'}};
    for (const auto& x : references) {
        for (const auto& y : references) {
            CKivIDSwizzler left, right;
            left.store(x.id, x.loaded);
            right.store(y.id, y.loaded);
            EXPECT_EQ(left.compareIDSwizzlers(right), x.identity == y.identity)
                << x.identity << y.identity;
        }
    }
}

}  // namespace
