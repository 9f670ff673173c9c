// Start-up and shutdown of the twelve kinds of secondary index, each with the keys that search it.

#include <initializer_list>
#include <iterator>

#include "kiv/indextrees/TypedNode.h"
#include "kiv/keys/BlobKey.h"
#include "kiv/keys/TextKey.h"
#include "module/StaticInit.h"

namespace {

// The keys that point to a text are registered twice: for the text and for the pointer.
constinit TKivImmortal<CKivMetaSwizzler> FKivStringPtrKeyMeta;
constinit TKivImmortal<CKivMetaSwizzler> FKivUnicodePtrKeyMeta;

// What is needed to register one key class. `holder` is a reference, so the holder must outlive
// the start-up or shutdown call that uses the list.
struct KeyClass {
    CKivMetaSwizzler& holder;
    KivClassID classID;
    const char* name;
    KivFactory factory;
};

// By default a key class is registered under its own ID and in its own holder. A key that is
// registered a second time has to pass another ID and another holder.
template <class Key>
KeyClass Describe(const char* name, KivClassID classID = Key::kKeyClassID,
                  CKivMetaSwizzler& holder = *Key::FMeta) {
    return {holder, classID, name, Key::New};
}

/// `ValueKey` is the key that the index's key manager makes for a value.
template <class Traits, class ValueKey>
void IndexStaticInit(int startUp, int priority, std::initializer_list<KeyClass> keys) {
    // Start-up and shutdown come through the same function, and a call whose priority does not
    // match does nothing.
    if (KivIsStartUp(startUp, priority)) {
        // The keys are registered before the node class whose key manager makes them.
        for (const KeyClass& key : keys) {
            KivRegisterKeyClass(key.holder, key.classID, key.name, key.factory);
        }
        Traits::Node::RegisterClass(Traits::Class::FIndexClassName, kKivPersistID,
                                    Traits::KeyManager);
    } else if (KivIsShutdown(startUp, priority)) {
        // Pools need no start-up and work on after they are cleared, so several indices can share
        // one without counting their uses. The object-ID keys of all come from the Long keys' pool.
        ValueKey::FPool.clear();
        // Undoes start-up in reverse: the node class goes first, then the keys from last to first.
        Traits::Node::UnregisterClass();
        // For the Long index this is the same pool as the one cleared above, and clearing it again
        // does no harm.
        TKivTypeKey<PKivLongType>::FPool.clear();
        for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) key->holder.unregister();
    }
}

// For indices whose key is a TKivTypeKey: the key class follows from the value type in the traits,
// so the two cannot disagree. One key class is enough here.
template <class Traits>
void ScalarIndexStaticInit(int startUp, int priority, const char* keyName) {
    using Key = TKivTypeKey<typename Traits::Class::Type>;
    IndexStaticInit<Traits, Key>(startUp, priority, {Describe<Key>(keyName)});
}

}  // namespace

void BooleanIndexFileStaticInit(int startUp, int priority) {
    ScalarIndexStaticInit<PKivBooleanIndirectIndexClassTraits>(startUp, priority, "CKivBooleanKey");
}

void ShortIndexFileStaticInit(int startUp, int priority) {
    ScalarIndexStaticInit<PKivShortIndirectIndexClassTraits>(startUp, priority, "CKivShortKey");
}

void ULongIndexFileStaticInit(int startUp, int priority) {
    ScalarIndexStaticInit<PKivULongIndirectIndexClassTraits>(startUp, priority, "CKivULongKey");
}

void LongIndexFileStaticInit(int startUp, int priority) {
    ScalarIndexStaticInit<PKivLongIndirectIndexClassTraits>(startUp, priority, "CKivLongKey");
}

void LongLongIndexFileStaticInit(int startUp, int priority) {
    ScalarIndexStaticInit<PKivLongLongIndirectIndexClassTraits>(startUp, priority,
                                                                "CKivLongLongKey");
}

void FloatIndexFileStaticInit(int startUp, int priority) {
    ScalarIndexStaticInit<PKivFloatIndirectIndexClassTraits>(startUp, priority, "CKivFloatKey");
}

void DoubleIndexFileStaticInit(int startUp, int priority) {
    ScalarIndexStaticInit<PKivDoubleIndirectIndexClassTraits>(startUp, priority, "CKivDoubleTKey");
}

void LongDoubleIndexFileStaticInit(int startUp, int priority) {
    ScalarIndexStaticInit<PKivLongDoubleIndirectIndexClassTraits>(startUp, priority,
                                                                  "CKivLongDoubleKey");
}

void GuidIndexFileStaticInit(int startUp, int priority) {
    ScalarIndexStaticInit<PKivGuidIndirectIndexClassTraits>(startUp, priority, "CKivGuidKey");
}

// Native strings are searched with a TKivKey, not a TKivTypeKey, so the scalar helper does not
// fit.
void NativeStringIndexFileStaticInit(int startUp, int priority) {
    using Key = TKivKey<PKivNativeStringType>;
    IndexStaticInit<PKivNativeStringIndirectIndexClassTraits, Key>(
        startUp, priority, {Describe<Key>("CKivNativeStringKey")});
}

// Three key classes search this index. The first two share one factory and differ in class ID: the
// first has the ID for string values, the second the ID of the pointer key. The second has its own
// holder, or its registration would take the place of the first. Shutdown goes the other way, with
// the blob key first.
void StringIndexFileStaticInit(int startUp, int priority) {
    using Key = TKivKey<PKivStringPtrType>;
    IndexStaticInit<PKivStringIndirectIndexClassTraits, Key>(
        startUp, priority,
        {Describe<Key>("CKivStringKey", KivValueKeyID(kKivStringType)),
         Describe<Key>("CKivStringPtrKey", Key::kKeyClassID, *FKivStringPtrKeyMeta),
         Describe<CKivBlobStringKey>("CKivBlobStringKey")});
}

// Set up like the string index, with Unicode types and a second holder of its own for the pointer
// key.
void UnicodeIndexFileStaticInit(int startUp, int priority) {
    using Key = TKivKey<PKivUnicodePtrType>;
    IndexStaticInit<PKivUnicodeIndirectIndexClassTraits, Key>(
        startUp, priority,
        {Describe<Key>("CKivUnicodeKey", KivValueKeyID(kKivUnicodeType)),
         Describe<Key>("CKivUnicodePtrKey", Key::kKeyClassID, *FKivUnicodePtrKeyMeta),
         Describe<CKivBlobUnicodeKey>("CKivBlobUnicodeKey")});
}
