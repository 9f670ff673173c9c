#pragma once

#include <type_traits>

#include "kiv/objectmodel/MetaClass.h"
#include "kiv/objectmodel/Persist.h"

/// Builds the member record of one class: its `CreateMetadata`.
using KivMetadataBuilder = CKivRecordMember* (*)(CKivRecordMember* record, KivClassID classID);

/// Registers a class in the global table, keeps its metaclass in `holder` and builds its member
/// record into `members`. On failure nothing stays registered. `name` is not copied.
CKivMetaClass* KivRegisterClass(CKivMetaSwizzler& holder, KivClassID classID, KivClassID superID,
                                const char* name, CKivRecordMember*& members,
                                KivMetadataBuilder builder, KivFactory factory,
                                KivKeyManager keyManager);

/// What every persistent class has in common, so that each states only its fields:
///
///     class Person : public TKivPersistClass<Person, CKivPersist, 1> {
///     public:
///         static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID) {
///             record = CKivRecordMember::Join(record,
///                 std::make_unique<CKivLongMember>(KivOffsetOf(&Person::fAge), kAgeTag, "Age"));
///             return CKivPersist::CreateMetadata(record, classID);
///         }
///
///     private:
///         int32_t fAge = 0;
///     };
///
///     Person::RegisterClass("Person");
template <class Self, class Base, KivClassID ClassID>
class TKivPersistClass : public Base {
public:
    using Base::Base;

    static constexpr KivClassID kClassID = ClassID;

    /// The factory. An abstract class is registered without one.
    static void New(CKivSwizzler& out) {
        if constexpr (IsCreatable()) out.assign(new Self());
    }

    KivClassID getClassID() const override { return ClassID; }
    CKivRecordMember** getMembers() const override { return &FMembers; }

    /// Makes the class known to the databases that are made afterwards. It may be called from a
    /// static initialiser; a second call only answers the metaclass. `name` is not copied.
    static CKivMetaClass* RegisterClass(const char* name, KivClassID superID = Base::kClassID,
                                        KivKeyManager keyManager = nullptr) {
        // Without it a class would store its objects and then fail to read them back.
        static_assert(IsCreatable() || std::is_abstract_v<Self>,
                      "A persistent class needs a default constructor: the engine makes each "
                      "object without arguments before it reads the object's fields.");
        if (!FMetaInited) {
            KivRegisterClass(*FMeta, ClassID, superID, name, FMembers, &Self::CreateMetadata,
                             IsCreatable() ? &Self::New : nullptr, keyManager);
            FMetaInited = true;
        }
        return FMeta->get();
    }

    /// Takes the class out of the global table. Databases that know it keep it.
    static void UnregisterClass() {
        FMeta->unregister();
        FMetaInited = false;
    }

    /// A whole start-up body: registers the class at start-up and unregisters it at shutdown.
    static void StaticInit(int startUp, int priority, const char* name,
                           KivClassID superID = Base::kClassID,
                           KivKeyManager keyManager = nullptr) {
        if (KivIsStartUp(startUp, priority)) RegisterClass(name, superID, keyManager);
        if (KivIsShutdown(startUp, priority)) UnregisterClass();
    }

    static inline constinit CKivRecordMember* FMembers = nullptr;
    static inline constinit TKivImmortal<CKivMetaSwizzler> FMeta;
    static inline constinit bool FMetaInited = false;

private:
    static constexpr bool IsCreatable() {
        return requires {
            new Self();
        };
    }
};
