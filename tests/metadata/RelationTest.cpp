/*
 * Checks how objects of one class refer to one another and what follows when they are linked,
 * parted, renumbered or removed. Item's metadata sets out several kinds of reference, and static
 * initialisation registers the class and its indexes before a test runs. The tests link objects of
 * a scratch database with adopt and part them with orphan or removal, then look at the result from
 * both ends, through getRelative, iterators and index order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiv/keys/TextKey.h"
#include "kiv/metadata/FormatMember.h"
#include "kiv/metadata/IDSwizzlerMember.h"
#include "kiv/metadata/RecordMember.h"
#include "kiv/metadata/StringMember.h"
#include "kiv/metadata/TypeMember.h"
#include "kiv/navigation/Iterator.h"
#include "kiv/navigation/PseudoSetMember.h"
#include "kiv/navigation/Select.h"
#include "kiv/objectmodel/PersistClass.h"
#include "tests/support/TestDatabase.h"

namespace {

using std::make_unique;
using IDs = std::vector<KivObjectID>;

constexpr KivTag kNumberTag = KivFourCharCode("numb");
constexpr KivTag kCodeTag = KivFourCharCode("code");
constexpr KivTag kOwnedTag = KivFourCharCode("ownd");
constexpr KivTag kPeerTag = KivFourCharCode("peer");
constexpr KivTag kAliasTag = KivFourCharCode("alia");
constexpr KivTag kPartnerTag = KivFourCharCode("part");
constexpr KivTag kChildrenTag = KivFourCharCode("kids");
constexpr KivTag kParentTag = KivTypedTag(kKivLongDataType, 'p', 'a');  // typed, to be indexed

// peer and alias find another Item by its code, owned by its number, partner and parent by its ID.
// Children has no field of its own: it is worked out from the parent references of other Items.
struct Item : TKivPersistClass<Item, CKivPersist, 210> {
    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID) {
        // The relative tag says which member of the other Item must match this field; the inverse
        // tag, if given, names the member there that points back. Partner is its own inverse, so
        // the two sides hold each other.
        const auto related = [](auto member, KivTag relativeTag, KivTag inverseTag = kKivNullTag) {
            member->setRelativeInfo(relativeTag, kClassID, true);
            member->fInverseTag = inverseTag;
            return member;
        };
        // Removing an Item takes the relative behind such a member with it.
        const auto owning = [](auto member) {
            member->fOwnsRelative = true;
            return member;
        };
        record = CKivRecordMember::Join(
            record, make_unique<CKivShortMember>(KivOffsetOf(&Item::number), kNumberTag, "Number"),
            make_unique<CKivStringMember>(KivOffsetOf(&Item::code), kCodeTag, "Code", 4),
            related(make_unique<CKivStringMember>(KivOffsetOf(&Item::peer), kPeerTag, "Peer", 4),
                    kCodeTag),
            owning(related(make_unique<CKivLongMember>(KivOffsetOf(&Item::owned), kOwnedTag, ""),
                           kNumberTag)),
            owning(related(
                make_unique<CKivNativeStringMember>(KivOffsetOf(&Item::alias), kAliasTag, "Alias"),
                kCodeTag)),
            related(make_unique<CKivIDSwizzlerMember>(KivOffsetOf(&Item::partner), kPartnerTag, ""),
                    kKivIdentityTag, kPartnerTag),
            related(make_unique<CKivIDSwizzlerMember>(KivOffsetOf(&Item::parent), kParentTag, ""),
                    kKivIdentityTag, kChildrenTag),
            make_unique<CKivPseudoSetMember>(kChildrenTag, "Children", kParentTag, kKivNullTag,
                                             kClassID));
        return CKivPersist::CreateMetadata(record, classID);
    }

    int16_t number = 0;
    char code[4] = {};
    char peer[4] = {};
    int32_t owned = 0;
    CKivString alias;
    CKivIDSwizzler partner;
    CKivIDSwizzler parent;
};

// number gets no index here, although owned is looked up by it.
const bool gRegistered = [] {
    Item::RegisterClass("Item");
    for (const KivTag tag : {kCodeTag, kPeerTag, kParentTag}) {
        CKivMetaClass::AddIndex(Item::kClassID, tag);
    }
    return true;
}();

class Relation : public testing::Test {
protected:
    ~Relation() noexcept override {}  // NOLINT(modernize-use-equals-default)

    // Makes an Item that is not stored. number repeats the ID, which must therefore fit 16 bits,
    // and a code of four characters fills its field without a terminator.
    static TKivSwizzler<Item> Make(KivObjectID id, const char* code = "") {
        TKivSwizzler<Item> item;
        CKivPersist::GetByClassID(item, Item::kClassID);
        item->setID(id);
        item->number = static_cast<int16_t>(id);
        item->setValue(kCodeTag, kKivStringType, code);
        return item;
    }

    TKivSwizzler<Item> add(KivObjectID id, const char* code = "") {
        TKivSwizzler<Item> item = Make(id, code);
        db->addObject(item);
        return item;
    }

    TKivSwizzler<Item> find(KivObjectID id) { return db.find<Item>(id); }

    // Gives 0 for no relative, so a relative whose own ID is 0 could not be told from none.
    static KivObjectID RelativeOf(const Item* item, KivTag tag) {
        TKivSwizzler<Item> relative;
        item->getRelative(relative, tag);
        return relative ? relative->getID() : 0;
    }

    // The cursor is drained before the selection, a local, goes out of scope.
    static IDs Related(const Item* item, KivTag tag, CKivKey* key = nullptr) {
        TKivSwizzler<CKivIterator> cursor;
        const CKivSelect selection(Item::kClassID, true, key);
        item->getIterator(cursor, tag, &selection);
        return IDsOf(cursor);
    }

    IDs inOrderOf(KivTag tag) { return db.idsBy(tag, Item::kClassID); }

    ScratchDatabase db;
};

TEST_F(Relation, APlainFieldTakesTheRelativesValueInItsOwnForm) {
    const auto relative = add(7, "full");
    // peer lies directly behind code, which "full" fills to the last byte; a copy that ran on
    // would pick up "next".
    relative->setValue(kPeerTag, kKivStringType, "next");
    const auto owner = add(8);
    EXPECT_TRUE(owner->adopt(kPeerTag, relative));
    // False here means that nothing changed; for number, below, it means that the member has no
    // relative tag.
    EXPECT_FALSE(owner->adopt(kPeerTag, relative));
    EXPECT_TRUE(owner->adopt(kOwnedTag, relative));
    EXPECT_FALSE(owner->adopt(kNumberTag, relative));
    EXPECT_EQ(owner->owned, 7);
    EXPECT_EQ(RelativeOf(owner, kPeerTag), 7);
    EXPECT_EQ(RelativeOf(owner, kOwnedTag), 7);

    // An owner that is not stored is added by its first use.
    const auto fresh = Make(9);
    EXPECT_TRUE(fresh->getMemberByTag(kPeerTag)->adopt(fresh.get(), fresh, relative));
    // An iterator over a plain field gives the Items with the same value there, the owner
    // included: 8 and 9 both hold "full", while 7 holds "next". The key then narrows this to
    // number 9.
    EXPECT_EQ(Related(owner, kPeerTag), (IDs{8, 9}));
    TKivLocalKey<TKivTypeKey<PKivShortType>> nine(kNumberTag, int16_t{9});
    EXPECT_EQ(Related(owner, kPeerTag, &nine), IDs{9});
}

TEST_F(Relation, OnlyAStoredOwnersFieldWithARelativeTagNamesARelative) {
    const auto relative = add(7, "a");
    const auto stray = Make(8);
    stray->setValue(kPeerTag, kKivStringType, "a");
    const auto owner = add(9);
    owner->number = 0;
    const struct {
        const char* name;
        const Item* item;
        KivTag tag;
    } cases[] = {{"not stored", stray, kPeerTag}, {"no relative tag", owner, kNumberTag}};
    for (const auto& c : cases) {
        // found starts with an object in it, so the call must clear it and not just leave it
        // alone.
        TKivSwizzler<Item> found = relative;
        c.item->getRelative(found, c.tag);
        EXPECT_FALSE(found) << c.name;
    }
}

TEST_F(Relation, AMemberWithoutANameIsFoundByTheEmptyOne) {
    const auto item = Make(7);
    EXPECT_EQ(item->getMemberByName("Peer"), item->getMemberByTag(kPeerTag));
    // owned, partner and parent have an empty name; the first one joined is found, and null counts
    // as empty.
    EXPECT_EQ(item->getMemberByName(nullptr), item->getMemberByTag(kOwnedTag));
    EXPECT_EQ(item->getMemberByName(""), item->getMemberByTag(kOwnedTag));
}

TEST_F(Relation, AFormatDependentMemberKeysAndSearchesAsItsFirstAlternative) {
    const auto parent = add(1);
    add(2)->adopt(kParentTag, parent);
    // The range 0 to UINT32_MAX covers whatever engine format is in force, so this alternative
    // applies.
    const CKivFormatMember children(
        make_unique<CKivPseudoSetMember>(kChildrenTag, "", kParentTag, kKivNullTag, Item::kClassID),
        0, UINT32_MAX);
    TKivSwizzler<CKivIterator> cursor;
    children.getIterator(cursor, parent.get(), parent, nullptr, true, kKivNoCallerValue);
    ASSERT_TRUE(cursor);
    EXPECT_EQ(IDsOf(cursor), IDs{2});

    const CKivFormatMember number(make_unique<CKivShortMember>(0, kNumberTag, ""), 0, UINT32_MAX);
    const TKivSwizzler<CKivKey> key(number.getKey());
    ASSERT_TRUE(key);
    EXPECT_EQ(key->getClassID(),
              TKivSwizzler<CKivKey>(CKivShortMember(0, 1, "").getKey())->getClassID());
}

TEST_F(Relation, AnOwnerTakesOnlyItsOwnRelativesWithIt) {
    // The empty alias of 6 equals the code of 5, and the zero in owned of 9 equals its number.
    // Neither may count as a reference, or removing 6 or 9 would take 5 along.
    add(5)->number = 0;  // holds what the fields are reset to
    const auto owner = add(6, "own");
    owner->adopt(kOwnedTag, add(7, "a"));
    owner->adopt(kPeerTag, add(8, "b"));
    const auto other = add(9, "oth");
    other->adopt(kAliasTag, add(10, "c"));

    db->removeObject(owner);
    db->removeObject(other);
    EXPECT_EQ(inOrderOf(kKivIdentityTag), (IDs{5, 8}));
    EXPECT_EQ(inOrderOf(kPeerTag), (IDs{5, 8}));
    EXPECT_EQ(db->getObjectCount(Item::kClassID), 2);
}

TEST_F(Relation, OrphaningEverythingLeavesPlainFields) {
    const auto owner = add(6, "own");
    owner->adopt(kPeerTag, add(8, "b"));
    owner->orphanAll();
    // peer is cleared because it has a relative tag; code has none and stays. The owner itself
    // remains stored.
    EXPECT_STREQ(owner->peer, "");
    EXPECT_STREQ(owner->code, "own");
    EXPECT_EQ(find(6).get(), owner.get());
    EXPECT_TRUE(owner->isPermanent());
}

TEST_F(Relation, ANewIDKeepsRelations) {
    const auto owner = add(6, "own");
    owner->adopt(kOwnedTag, add(7));
    owner->adopt(kParentTag, add(8));
    owner->setID(60);
    EXPECT_EQ(RelativeOf(owner, kOwnedTag), 7);
    // The computed set must list the owner under its new ID, so the parent index has to follow the
    // change.
    EXPECT_EQ(Related(find(8), kChildrenTag), IDs{60});
}

TEST_F(Relation, MutualReferencesStayInStep) {
    const auto partners = [this] {
        IDs ids;
        for (const KivObjectID id : {1, 2, 3, 4}) ids.push_back(RelativeOf(find(id), kPartnerTag));
        return ids;
    };
    add(1)->adopt(kPartnerTag, add(2));
    add(3)->adopt(kPartnerTag, add(4));
    db.commitAndReopen();
    EXPECT_EQ(partners(), (IDs{2, 1, 4, 3}));

    find(1)->adopt(kPartnerTag, find(3));
    // Linking 1 with 3 parts both from their former partners, so 2 and 4 drop to 0 as well.
    EXPECT_EQ(partners(), (IDs{3, 0, 1, 0}));
    EXPECT_EQ(Related(find(1), kPartnerTag), IDs{3});
    EXPECT_EQ(Related(find(2), kPartnerTag), IDs{});

    find(3)->orphan(kPartnerTag, nullptr);
    EXPECT_EQ(partners(), (IDs{0, 0, 0, 0}));

    const auto late = Make(5);
    late->partner.assignIDSwizzler(Item::kClassID, find(4));
    // Once 5 is stored, 4 must point back to it; its removal has to clear that half again.
    db->addObject(late);
    EXPECT_EQ(partners(), (IDs{0, 0, 0, 5}));
    db->removeObject(late);
    EXPECT_EQ(partners(), (IDs{0, 0, 0, 0}));
}

TEST_F(Relation, AReferenceAndItsComputedInverseKeepTheIndexRight) {
    const auto first = add(1);
    const auto second = add(2);
    const auto child = add(3);
    child->adopt(kParentTag, second);
    first->adopt(kChildrenTag, add(4));
    // Sorted by parent ID, then by own ID: 1 and 2 have no parent, 4 has parent 1 and 3 has parent
    // 2.
    EXPECT_EQ(inOrderOf(kParentTag), (IDs{1, 2, 4, 3}));

    // Adopting through the computed side writes the child's parent, which also takes 3 away from
    // second.
    first->adopt(kChildrenTag, child);
    EXPECT_EQ(Related(first, kChildrenTag), (IDs{3, 4}));
    EXPECT_EQ(Related(second, kChildrenTag), IDs{});

    first->orphan(kChildrenTag, find(4));
    db->removeObject(child);
    EXPECT_EQ(inOrderOf(kParentTag), (IDs{1, 2, 4}));
    EXPECT_EQ(db->getObjectCount(Item::kClassID), 3);
}

TEST_F(Relation, AReferenceSurvivesPurgeAndUpdate) {
    const auto target = add(1);
    const CKivSwizzler oldParent(add(2).get());
    ASSERT_TRUE(target->setValue(kParentTag, kKivSwizzlerType, &oldParent));
    target->parent.purge();
    EXPECT_EQ(RelativeOf(target, kParentTag), 2);

    // The source's referent gets its ID only after it was assigned.
    const auto source = Make(1);
    const auto newParent = Make(0);
    source->parent.assignIDSwizzler(Item::kClassID, newParent);
    newParent->setID(3);
    db->addObject(newParent);
    // update has to take the ID 3 from the referent itself; one noted at the assignment would be
    // 0.
    target->update(source);
    EXPECT_EQ(RelativeOf(target, kParentTag), 3);

    const auto unsaved = Make(0);
    source->parent.assignIDSwizzler(Item::kClassID, unsaved);
    TKivSwizzler<Item> copy;
    source->clone(copy);
    // With no ID to go by, the copy can share the referent only through its pointer.
    EXPECT_EQ(copy->parent.get(), unsaved.get());
}

}  // namespace
