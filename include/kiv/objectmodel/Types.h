#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

/// Names a class. Applications use the positive numbers; the engine's own have the top bit set.
using KivClassID = int32_t;

/// The root persistent class. As the class of a search or a relation it means any class.
inline constexpr KivClassID kKivPersistID = static_cast<KivClassID>(0x80000000);

/// Names an object within its database. 0 means that it has no ID yet.
using KivObjectID = int32_t;

/// Names a field of a class.
using KivTag = uint32_t;

/// The offset of a record or extent in a database file. 0 means never stored.
using KivMark = uint32_t;

/// The form in which a value is handed over or asked for.
using KivBaseType = uint8_t;

/// A base type in the high byte, and in the low byte what the value means.
using KivDataType = uint16_t;

/// The offset of a field, as member descriptors take it: `KivOffsetOf(&Person::fAge)`.
/// It counts from the class that declares the field. Unlike `offsetof` it suits classes with
/// virtual functions.
template <class Class, class Field>
int32_t KivOffsetOf(Field Class::*field) {
    static_assert(std::is_member_object_pointer_v<decltype(field)>);
    // In the ABI of both hosts a pointer to a data member is that member's offset.
    return static_cast<int32_t>(std::bit_cast<std::ptrdiff_t>(field));
}

/// A static that is ready before any code runs and is never destroyed, so that an application's
/// own statics can use the engine whatever the link order. What it holds is given back by a
/// shutdown body.
template <class T>
class TKivImmortal {
public:
    constexpr TKivImmortal() : fValue() {}
    TKivImmortal(const TKivImmortal&) = delete;
    TKivImmortal& operator=(const TKivImmortal&) = delete;
    ~TKivImmortal() {}  // Not `= default`, which the union would delete.

    T& operator*() { return fValue; }
    T* operator->() { return &fValue; }

private:
    union {
        T fValue;
    };
};

/// The priority with which the module's tables call every start-up and shutdown body.
inline constexpr int kKivModulePriority = 0xFFFF;

/// Whether the arguments of a start-up body ask for start-up.
constexpr bool KivIsStartUp(int startUp, int priority) {
    return startUp == 1 && priority == kKivModulePriority;
}

/// Whether the arguments of a start-up body ask for shutdown.
constexpr bool KivIsShutdown(int startUp, int priority) {
    return startUp == 0 && priority == kKivModulePriority;
}

/// The object whose lifetime runs the start-up and shutdown tables. Every file that includes an
/// engine header refers to it, which keeps a static link from leaving the tables out.
class CKivModule;
extern const CKivModule gKivModule;
[[gnu::used]] inline const CKivModule* const gKivModuleAnchor = &gKivModule;
