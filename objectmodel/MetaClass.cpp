// A metaclass: its construction, members, hierarchy and attributes, and the global table.

#include "kiv/objectmodel/MetaClass.h"

#include <cstring>

#include "kiv/keys/Key.h"
#include "kiv/metadata/RecordMember.h"
#include "kiv/objectmodel/DatabaseServices.h"
#include "kiv/objectmodel/Focus.h"
#include "kiv/objectmodel/MetaClassTable.h"
#include "kiv/objectmodel/PersistClass.h"
#include "module/StaticInit.h"
#include "objectmodel/GiveValue.h"

constinit CKivOrder CKivMetaClassBase::FSysOrder;

namespace {

/// How many indices have an attribute tag.
constexpr uint32_t kIndexTagCount = 4;

/// The variant bits of an index class ID, and the variant that stands in for an unregistered one.
constexpr KivClassID kIndexVariantMask = 0x380;
constexpr KivClassID kPlainIndexVariant = 0x080;

// The copy includes the terminating zero and belongs to the caller, who frees it with delete[].
const char* CopyOf(const char* text) {
    const size_t size = std::strlen(text) + 1;
    return static_cast<const char*>(std::memcpy(new char[size], text, size));
}

}  // namespace

// The constructors that can fail delegate to one that cannot, so that the destructor tidies up.
CKivMetaClassBase::CKivMetaClassBase(KivClassID classID, KivClassID superID, const char* name,
                                     CKivRecordMember** members, KivFactory factory,
                                     KivKeyManager keyManager)
    : CKivRefCntID(classID),
      fFactory(factory),
      fKeyManager(keyManager),
      fMembers(members),
      fName(name != nullptr ? name : ""),
      fSuperID(superID) {}

// Keeps the address of the caller's record pointer, not the record. The pointer may therefore be
// filled in later, as KivRegisterClass does, but it has to outlive the metaclass.
CKivMetaClassBase::CKivMetaClassBase(KivClassID classID, KivClassID superID, const char* name,
                                     CKivRecordMember*& members, KivFactory factory,
                                     KivKeyManager keyManager, bool copyName)
    : CKivMetaClassBase(classID, superID, name, &members, factory, keyManager) {
    // Without copyName the metaclass goes on using the caller's text, which must then stay valid
    // as long as the metaclass does.
    if (copyName) ownName();
    addDefaultIndex();
}

// The copy shares the record pointer of the original, so a record set through one is seen by both.
// The index descriptors are duplicated and can change separately.
CKivMetaClassBase::CKivMetaClassBase(const CKivMetaClassBase& other)
    : CKivMetaClassBase(other.fID, other.fSuperID, other.fName, other.fMembers, other.fFactory,
                        other.fKeyManager) {
    fTemporary = other.fTemporary;
    if (other.fOwnsName) ownName();
    copyIndices(other);
}

CKivMetaClassBase::~CKivMetaClassBase() noexcept(false) {
    deleteIndices();
    if (fOwnsName) delete[] fName;
}

void CKivMetaClassBase::ownName() {
    fName = CopyOf(fName);
    // Set only after the copy has succeeded. If the allocation throws, the name is still the
    // borrowed one and the destructor leaves it alone.
    fOwnsName = true;
}

CKivMetaClass::CKivMetaClass(KivClassID classID, KivClassID superID, const char* name,
                             CKivRecordMember*& members, KivFactory factory,
                             KivKeyManager keyManager, const CKivDatabaseBase* database,
                             bool copyName)
    : CKivMetaClassBase(classID, superID, name, members, factory, keyManager, copyName) {
    // Registration passes this object around while its constructor is still running. The hold
    // keeps a reference for that time, so that one released on the way is not the last.
    const CKivHold hold(this);
    if (database != nullptr) {
        KivServicesOf(database)->registerMeta(this);
    } else {
        Register(this);
    }
}

// Answers false for a tag that has no value here, and otherwise whatever the conversion to the
// wanted type answers.
bool CKivMetaClassBase::getValue(KivTag tag, KivBaseType type, void* out) const {
    switch (tag) {
        case kKivMetaCreatableTag:
            return KivGiveValue(kKivBooleanType, fFactory != nullptr, type, out);
        case kKivMetaTemporaryTag:
            return KivGiveValue(kKivBooleanType, fTemporary, type, out);
        case kKivMetaSuperCountTag:
            return KivGiveValue(kKivShortType, getSuperCount(), type, out);
        case kKivMetaIndexCountTag:
            return KivGiveValue(kKivShortType, fIndexCount, type, out);
        case kKivMetaClassIDTag:
            return KivGiveValue(kKivLongType, fID, type, out);
        case kKivMetaFirstSuperTag:
            // A class without a superclass has no value for this tag; it does not report 0.
            return fSuperID != 0 && KivGiveValue(kKivLongType, fSuperID, type, out);
        case kKivMetaNameTag:
            return KivGiveValue(kKivStringPtrType, fName, type, out);
        default:
            break;
    }
    const CKivIndex* index = fIndices;
    // The tags count along the index list, and each gives the first tag of its index. The first
    // index tag plus 2 stands for the third index; a class with two indices leaves the loop early
    // and answers false.
    for (uint32_t n = 0; n < kIndexTagCount && index != nullptr; ++n, index = index->fNext) {
        if (tag == kKivMetaFirstIndexTag + n) {
            return KivGiveValue(kKivULongType, index->fOrder.getFirstTag(), type, out);
        }
    }
    return false;
}

void CKivMetaClassBase::setRecord(CKivRecordMember* record) {
    // FNoMembers is shared by the metaclasses that have no record of their own, so writing to it
    // would give all of them this record.
    if (fMembers != &FNoMembers) *fMembers = record;
}

CKivMember* CKivMetaClassBase::getMember(KivTag tag) const {
    return getRecord() != nullptr ? getRecord()->getEmbeddedMemberByTag(tag) : nullptr;
}

CKivMember* CKivMetaClassBase::getMember(const char* name) const {
    return getRecord() != nullptr ? getRecord()->getEmbeddedMemberByName(name) : nullptr;
}

bool CKivMetaClassBase::getMemberDefaultValue(KivTag tag, KivBaseType type, void* out) const {
    const CKivMember* member = getMember(tag);
    return member != nullptr && member->getDefaultValue(type, out);
}

KivDataType CKivMetaClassBase::getMemberDataType(KivTag tag) const {
    return getRecord() != nullptr ? getRecord()->getEmbeddedTagDataType(tag) : kKivNullDataType;
}

KivBaseType CKivMetaClassBase::getMemberType(KivTag tag) const {
    return KivBaseTypeOf(getMemberDataType(tag));
}

const char* CKivMetaClassBase::getMemberName(KivTag tag) const {
    return getRecord() != nullptr ? getRecord()->getEmbeddedTagName(tag) : "";
}

KivTag CKivMetaClassBase::getMemberTag(uint32_t& position) const {
    return getRecord() != nullptr ? getRecord()->getEmbeddedTag(position) : kKivNullTag;
}

// The static forms look the class up with GetMetaClass and so require that it is registered. A
// missing member is still answered with the same null, empty or default result as in the forms
// they call.
CKivMember* CKivMetaClassBase::GetMember(KivClassID classID, KivTag tag) {
    return GetMetaClass(classID)->getMember(tag);
}

CKivMember* CKivMetaClassBase::GetMember(KivClassID classID, const char* name) {
    return GetMetaClass(classID)->getMember(name);
}

bool CKivMetaClassBase::GetMemberDefaultValue(KivClassID classID, KivTag tag, KivBaseType type,
                                              void* out) {
    return GetMetaClass(classID)->getMemberDefaultValue(tag, type, out);
}

KivDataType CKivMetaClassBase::GetMemberDataType(KivClassID classID, KivTag tag) {
    return GetMetaClass(classID)->getMemberDataType(tag);
}

KivBaseType CKivMetaClassBase::GetMemberType(KivClassID classID, KivTag tag) {
    return GetMetaClass(classID)->getMemberType(tag);
}

const char* CKivMetaClassBase::GetMemberName(KivClassID classID, KivTag tag) {
    return GetMetaClass(classID)->getMemberName(tag);
}

KivBaseType CKivMetaClassBase::GetTagType(const CKivDatabase* database, KivClassID classID,
                                          KivTag tag) {
    // A typed tag carries its data type itself, so neither the class nor the database is
    // consulted. For other tags an unknown class gives the null type instead of failing.
    if (KivIsTypedTag(tag)) return KivBaseTypeOf(KivDataTypeOfTag(tag));
    const CKivMetaClass* metaClass = FindByID(database, classID);
    return metaClass != nullptr ? metaClass->getMemberType(tag) : kKivNullType;
}

void CKivMetaClassBase::getKey(TKivSwizzler<CKivKey>& key, KivTag tag) const {
    // Emptied first, so that a tag without a member leaves no earlier key behind.
    key.reset();
    if (const CKivMember* member = getMember(tag)) {
        CKivKeyBase::GetByClassID(key, KivValueKeyID(member->getBaseType()), tag);
    }
}

// Climbs one superclass per call until the ID matches or a class has no superclass. The direct
// superclass counts even if it is not registered, since its ID is compared as well. The climb ends
// because registration refuses hierarchies that loop.
bool CKivMetaClassBase::isA(KivClassID classID) const {
    if (classID == fID) return true;
    if (fSuperID == 0) return false;
    const CKivMetaClass* super = FindByID(fSuperID);
    return classID == fSuperID || (super != nullptr && super->isA(classID));
}

CKivMetaClass* CKivMetaClassBase::getSuper(int16_t position) const {
    const KivClassID superID = getSuperID(position);
    if (superID == 0) return nullptr;
    CKivMetaClass* super = FindByID(superID);
    // An unregistered superclass is represented by a metaclass named Unknown that has no
    // superclass itself, so a walk upwards ends there. Its constructor registers it, as it does
    // every metaclass.
    return super != nullptr ? super : new CKivMetaClass(superID, 0, "Unknown", FNoMembers);
}

void CKivMetaClassBase::addSuperclass(KivClassID classID) {
    // The first superclass stays; later calls have no effect.
    if (fSuperID == 0) fSuperID = classID;
}

// Takes the key manager of the nearest ancestor that has one and keeps it in this class, so the
// walk is not repeated. If the class has its own, the loop does not start. If no ancestor has one,
// the result is null and the next call walks again.
KivKeyManager CKivMetaClassBase::calcKeyManager() {
    for (const CKivMetaClassBase* ancestor = this; ancestor != nullptr && fKeyManager == nullptr;) {
        ancestor = ancestor->getSuper();
        if (ancestor != nullptr) fKeyManager = ancestor->fKeyManager;
    }
    return fKeyManager;
}

void CKivMetaClassBase::CreateMetaClassTable() {
    FGlobalMetaClassTable = new CKivMetaClassTable;
    // This reference belongs to the global pointer and is given back in UnregisterAll.
    FGlobalMetaClassTable->addRef();
}

void CKivMetaClassBase::Register(CKivMetaClass* metaClass) {
    // The table is made on the first registration, so metaclasses can be registered during static
    // initialisation without any earlier set-up.
    if (FGlobalMetaClassTable == nullptr) CreateMetaClassTable();
    FGlobalMetaClassTable->registerMeta(metaClass);
}

void CKivMetaClassBase::Unregister(CKivMetaClass* metaClass) {
    if (FGlobalMetaClassTable != nullptr) FGlobalMetaClassTable->unregisterMeta(metaClass);
}

void CKivMetaClassBase::UnregisterAll() {
    // The global pointer is cleared before the release, so calls to Unregister or FindByID made
    // while the table goes away find no table.
    if (CKivMetaClassTable* table = std::exchange(FGlobalMetaClassTable, nullptr)) table->release();
}

void CKivMetaClassBase::SortMetaClasses() {
    if (FGlobalMetaClassTable != nullptr) FGlobalMetaClassTable->sortMetaClasses();
}

CKivMetaClass* CKivMetaClassBase::FindByID(KivClassID classID) {
    if (FGlobalMetaClassTable == nullptr) return nullptr;
    CKivMetaClass* metaClass = FGlobalMetaClassTable->findByID(classID);
    if (metaClass != nullptr || KivClassKind(classID) != kKivIndexClassKind) return metaClass;
    // An index class that is not registered in its exact variant is looked up as the plain one.
    // With low bits 0x2C5, clearing 0x380 leaves 0x045, and adding 0x080 gives 0x0C5.
    return FGlobalMetaClassTable->findByID((classID & ~kIndexVariantMask) | kPlainIndexVariant);
}

// A database answers for itself, even if the answer is null. Only a null database leads to the
// global table; GetObject differs in that it tries the global table after a miss too.
CKivMetaClass* CKivMetaClassBase::FindByID(const CKivDatabase* database, KivClassID classID) {
    return database != nullptr ? KivServicesOf(database)->getMetaClass(classID) : FindByID(classID);
}

CKivMetaClass* CKivMetaClassBase::FindByName(const char* name) {
    return FGlobalMetaClassTable != nullptr ? FGlobalMetaClassTable->findByName(name) : nullptr;
}

CKivMetaClass* CKivMetaClassBase::GetMetaClass(KivClassID classID) {
    CKivMetaClass* metaClass = FindByID(classID);
    KivRequire(metaClass != nullptr);
    return metaClass;
}

CKivMetaClass* CKivMetaClassBase::GetMetaClass(const CKivDatabase* database, KivClassID classID) {
    return database != nullptr ? KivServicesOf(database)->getMetaClass(classID)
                               : GetMetaClass(classID);
}

void CKivMetaClassBase::GetObject(CKivSwizzler& out, KivClassID classID,
                                  const CKivDatabase* database) {
    CKivMetaClass* metaClass =
        database != nullptr ? KivServicesOf(database)->getMetaClass(classID) : nullptr;
    KivCallGetOne(metaClass != nullptr ? metaClass : FindByID(classID), out);
}

// Empties `out`, lets the factory fill it and then constructs the complex members inside the new
// object. A null metaclass or one without a factory leaves `out` empty, and without a record the
// object stays as the factory made it.
void KivCallGetOne(CKivMetaClassBase* metaClass, CKivSwizzler& out) {
    out.reset();
    if (metaClass == nullptr || metaClass->getFactory() == nullptr) return;
    const CKivRecordMember* record = metaClass->getRecord();
    metaClass->getFactory()(out);
    if (!out || record == nullptr) return;

    auto* const object = out.as<CKivPersist>();
    // The complex members form a chain: the record gives the first, and each member's own
    // getComplexMembers gives the next.
    for (CKivComplexMember* member = record->getComplexMembers(); member != nullptr;
         member = member->getComplexMembers()) {
        member->construct(object, object);
    }
}

void CKivMetaSwizzler::unregister() {
    // The holder's reference is dropped only afterwards, so the metaclass still exists while the
    // table looks for it.
    if (fMetaClass) CKivMetaClassBase::Unregister(fMetaClass);
    fMetaClass.reset();
}

CKivMetaClass* KivRegisterClass(CKivMetaSwizzler& holder, KivClassID classID, KivClassID superID,
                                const char* name, CKivRecordMember*& members,
                                KivMetadataBuilder builder, KivFactory factory,
                                KivKeyManager keyManager) {
    holder.setObject2(new CKivMetaClass(classID, superID, name, members, factory, keyManager));
    // The metaclass is registered by its constructor, before its record exists. If the builder
    // throws, this takes it out of the table again and empties the holder.
    const TKivScopeFailure undo([&holder] { holder.unregister(); });
    // The metaclass holds the address of `members`, so this assignment is what gives it its
    // record.
    members = builder(nullptr, classID);
    members->setName(name);
    return holder.get();
}

void MetaClassFileStaticInit(int startUp, int priority) {
    if (KivIsStartUp(startUp, priority)) CKivMetaClassBase::FSysOrder.clear();
}
