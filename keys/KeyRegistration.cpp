/*
 * Registers the general, string case and wildcard key classes at start-up and unregisters them at
 * shutdown. Two tables describe the classes, and each init function passes its own table to one
 * template. The template asks whether the given stage and priority mean start-up or shutdown, and
 * otherwise does nothing.
 */
#include "kiv/keys/ComplexKey.h"
#include "kiv/keys/ObjectKey.h"
#include "kiv/keys/ReverseKey.h"
#include "kiv/keys/WildKey.h"
#include "kiv/objectmodel/MetaClass.h"
#include "module/StaticInit.h"

// The value keys are registered with the indices on their types.

namespace {

struct KeyClass {
    // A reference, so that the constant table can name a holder which registration changes.
    TKivImmortal<CKivMetaSwizzler>& holder;
    KivClassID id;
    KivClassID superID;
    const char* name;
    KivFactory factory;
};

// Rows are registered from the top, and a superclass stands above its subclasses: CKivAndKey comes
// before CKivRangeKey. A row with a null factory registers a class without a way to create its
// objects.
constexpr KeyClass kGeneralKeys[] = {
    {CKivKey::FMeta, kKivGenericKeyID, 0, "CKivKey", nullptr},
    {CKivReverseKey::FMeta, kKivReverseKeyID, kKivGenericKeyID, "CKivReverseKey",
     CKivReverseKey::New},
    {CKivOrKey::FMeta, kKivOrKeyID, kKivGenericKeyID, "CKivOrKey", CKivOrKey::New},
    {CKivAndKey::FMeta, kKivAndKeyID, kKivGenericKeyID, "CKivAndKey", CKivAndKey::New},
    {CKivRangeKey::FMeta, kKivRangeKeyID, kKivAndKeyID, "CKivRangeKey", CKivRangeKey::New},
    {CKivObjectKey::FMeta, kKivObjectKeyID, kKivGenericKeyID, "CKivObjectKey", CKivObjectKey::New},
    {CKivClassKey::FMeta, kKivClassKeyID, kKivGenericKeyID, "CKivClassKey", CKivClassKey::New},
    {CKivTypeKey::FMeta, kKivTypeKeyID, kKivGenericKeyID, "CKivTypeKey", nullptr},
};

constexpr KivClassID kStringKeyID = KivValueKeyID(kKivStringType);

constexpr KeyClass kCaseAndWildKeys[] = {
    {CKivStringCaseKey::FMeta, kKivStringCaseKeyID, kStringKeyID, "CKivStringCaseKey",
     CKivStringCaseKey::New},
    {CKivWildKey::FMeta, kKivWildKeyID, kStringKeyID, "CKivWildKey", CKivWildKey::New},
};

template <size_t Count>
void StaticInit(int startUp, int priority, const KeyClass (&classes)[Count]) {
    if (KivIsStartUp(startUp, priority)) {
        for (const KeyClass& each : classes) {
            KivRegisterKeyClass(*each.holder, each.id, each.name, each.factory, each.superID);
        }
    } else if (KivIsShutdown(startUp, priority)) {
        // Backwards, so that subclasses go before their superclass. The test comes before the
        // decrement takes effect in the body: eight rows are visited as 7 down to 0.
        for (size_t i = Count; i-- > 0;) classes[i].holder->unregister();
    }
}

}  // namespace

void KivRegisterKeyClass(CKivMetaSwizzler& holder, KivClassID keyClassID, const char* name,
                         KivFactory factory, KivClassID superID) {
    holder.setObject2(
        new CKivMetaClass(keyClassID, superID, name, CKivMetaClassBase::FNoMembers, factory));
}

void KeyFileStaticInit(int startUp, int priority) {
    StaticInit(startUp, priority, kGeneralKeys);
    // The pool ends only after the loop has unregistered CKivAndKey.
    if (KivIsShutdown(startUp, priority)) CKivAndKey::FPool.end();
}

void StringCaseKeyFileStaticInit(int startUp, int priority) {
    StaticInit(startUp, priority, kCaseAndWildKeys);
}
