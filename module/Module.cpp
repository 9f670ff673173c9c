#include <iterator>

#include "kiv/objectmodel/Types.h"
#include "module/StaticInit.h"

namespace {

using StaticInit = void (*)(int startUp, int priority);

/// Run first to last at start-up, and last to first at shutdown.
constexpr StaticInit kBodies[] = {
    // Object model
    RecyclableFileStaticInit,
    MetaClassFileStaticInit,
    PersistFileStaticInit,
    SwizzlerFileStaticInit,

    // Member metadata

    // Storage
    IOBlockFileStaticInit,
    StreamFileStaticInit,
    FileStreamFileStaticInit,
    BlobFileStaticInit,
    BlobStringFileStaticInit,
    FreeListFileStaticInit,

    // Keys
    KeyFileStaticInit,
    StringCaseKeyFileStaticInit,

    // Index trees
    EntryFileStaticInit,
    InodeFileStaticInit,
    HnodeFileStaticInit,
    IDIndexFileStaticInit,
    BooleanIndexFileStaticInit,
    ShortIndexFileStaticInit,
    ULongIndexFileStaticInit,
    LongIndexFileStaticInit,
    LongLongIndexFileStaticInit,
    FloatIndexFileStaticInit,
    DoubleIndexFileStaticInit,
    LongDoubleIndexFileStaticInit,
    GuidIndexFileStaticInit,
    NativeStringIndexFileStaticInit,
    StringIndexFileStaticInit,
    UnicodeIndexFileStaticInit,

    // Database
    ClassFileStaticInit,
    SubclassFileStaticInit,
    DatabaseFileStaticInit,
    LaundryFileStaticInit,

    // Navigation
    IteratorFileStaticInit,
    IndexIteratorFileStaticInit,
    SetFileStaticInit,
    QueryFileStaticInit,
};

}  // namespace

/// The engine is up for as long as this object lives.
class CKivModule {
public:
    CKivModule() {
        for (const StaticInit body : kBodies) body(1, kKivModulePriority);
    }

    CKivModule(const CKivModule&) = delete;
    CKivModule& operator=(const CKivModule&) = delete;

    ~CKivModule() {
        for (auto body = std::rbegin(kBodies); body != std::rend(kBodies); ++body) {
            (*body)(0, kKivModulePriority);
        }
    }
};

// The earliest priority open to a library: made before the application's statics, and so destroyed
// after them.
[[gnu::init_priority(101)]] const CKivModule gKivModule;
