/*
 * Provides a Person with hooks that let a test act in the middle of an add, a removal or a write,
 * and a log of the events that a database reports. Including the header also registers both
 * classes and declares the indices on age and name.
 */
#pragma once

#include <functional>
#include <utility>

#include "tests/support/TestDatabase.h"

/// A person that calls back, once, from inside the engine's work on it. It shares `Person`'s
/// indices.
class Hooked : public TKivPersistClass<Hooked, Person, 600> {
public:
    using TKivPersistClass::TKivPersistClass;

    // The hook runs after Person's own work, so it sees the add done. In remove and writeObject it
    // runs before, while the object is still in place or not yet written.
    void add(CKivDatabase* database) override {
        Person::add(database);
        Run(onAdd);
    }

    void remove(CKivDatabase* database) override {
        Run(onRemove);
        Person::remove(database);
    }

    void writeObject(CKivStream* stream, KivTag tag) override {
        Run(onWrite);
        Person::writeObject(stream, tag);
    }

    std::function<void()> onAdd;
    std::function<void()> onRemove;
    std::function<void()> onWrite;

private:
    // The hook is emptied before it is called. A callback that leads back into the same method
    // therefore does not run again, and it may set a new hook without having it wiped afterwards.
    static void Run(std::function<void()>& hook) {
        if (hook) std::exchange(hook, nullptr)();
    }
};

// Being an inline variable, it is initialised once for the whole program, however many sources
// include the header.
inline const bool gHookedRegistered = [] {
    Person::Register();
    Hooked::RegisterClass("Hooked");
    for (const KivTag tag : {kAgeTag, kNameTag}) CKivMetaClassBase::AddIndex(Person::kClassID, tag);
    return true;
}();

using IDs = std::vector<KivObjectID>;

/// Collects the events of a database.
struct EventLog {
    // The database keeps the bare address of this log, so the log must stay where it is for as
    // long as the function is set.
    explicit EventLog(CKivDatabase* database) {
        database->setNotifyFunc(Record, reinterpret_cast<uintptr_t>(this));
    }

    static int32_t Record(uint32_t event, const CKivDatabase*, void*, uintptr_t cookie) {
        reinterpret_cast<EventLog*>(cookie)->events.push_back(event);
        return 0;
    }

    std::vector<uint32_t> events;
};
