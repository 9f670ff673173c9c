#pragma once

#include <cstdint>

#include "kiv/objectmodel/Format.h"
#include "kiv/objectmodel/Laborer.h"
#include "kiv/storage/String.h"

class CKivThreadBase;

/// Receives the engine's events. What `parameter` holds, and whether the answer matters, depends
/// on the event.
using KivNotifyFunc = int32_t (*)(uint32_t event, const CKivDatabase* database, void* parameter,
                                  uintptr_t cookie);

/// Accepted and never called: the engine starts no thread.
using KivThreadFactory = CKivThreadBase* (*)(uint32_t, uint32_t, int32_t, void**, uint32_t);

/// A metaclass table does not know a class. For `kKivNotifyClassIDMissing` the class ID travels as
/// the parameter's own value, not behind it: read it with
/// `static_cast<KivClassID>(reinterpret_cast<uintptr_t>(parameter))` and never dereference it.
/// For `kKivNotifyClassNameMissing` the parameter points at the name. The callback may register
/// the class; the table looks again once in any case, and again for as long as the low byte of
/// the answer is not 0.
inline constexpr uint32_t kKivNotifyClassIDMissing = 0x2000001;
inline constexpr uint32_t kKivNotifyClassNameMissing = 0x2000003;

/// The engine's process-wide settings and lifetime. Start-up makes a default environment; deleting
/// the current one shuts the engine down.
class CKivEnvironment : public CKivFormatMgr, public CKivLaborer {
public:
    /// Becomes the current environment. If there was one already, its settings and its chores are
    /// taken over, and they replace `creator` and `level`. With a `level` above 0 the former
    /// environment is then deleted; otherwise it lives on as this one's previous environment.
    explicit CKivEnvironment(uint32_t creator = 0, int32_t level = 0, bool useThreads = false,
                             KivThreadFactory threadFactory = nullptr);

    /// The end of the current environment shuts every database down and deletes the registered
    /// format manager. With `FCompleteCleanup` it also frees all metaclass tables, class records
    /// and I/O blocks, after which the engine cannot be used again.
    ~CKivEnvironment() noexcept(false) override;

    virtual uint32_t getCreator() const { return fCreator; }
    virtual int32_t getIOBlockCount() { return fIOBlockCount; }
    virtual uintptr_t getNotifyCookie() { return fNotifyCookie; }
    virtual KivNotifyFunc getNotifyFunc() { return fNotifyFunc; }
    virtual bool hasNotifyFunc() { return fNotifyFunc != nullptr; }

    /// Hands an event to the callback and answers its answer; 0 without a callback.
    virtual int32_t notify(uint32_t event, const CKivDatabase* database, void* parameter);

    /// Grows or shrinks the shared cache of file blocks. `getIOBlockCount` tells how far it got.
    void setIOBlockCount(int32_t count);

    int32_t getLevel() const { return fLevel; }
    CKivEnvironment* getPreviousEnvironment() const { return fPreviousEnvironment; }

    const CKivString& getApplicationName() const { return fApplicationName; }
    void setApplicationName(const CKivString& name) { fApplicationName = name; }

    /// The case sensitivity of the keys and indices that ask for the default.
    int32_t getDefaultCaseSensitivity() const { return fDefaultCaseSensitivity; }
    void setDefaultCaseSensitivity(int32_t sensitivity) { fDefaultCaseSensitivity = sensitivity; }

    /// The length in bytes beyond which no database file may grow.
    float getMaxFileLength() const { return fMaxFileLength; }
    void setMaxFileLength(float length) { fMaxFileLength = length; }

    /// The current environment; a default one is made when there is none.
    static CKivEnvironment& GetCurrent();

    /// The application's callback for events, and a value that is handed to it unchanged.
    KivNotifyFunc fNotifyFunc = nullptr;
    uintptr_t fNotifyCookie = 0;

    /// The current environment, or null.
    static inline constinit CKivEnvironment* FEnvironment = nullptr;
    static inline constinit bool FCompleteCleanup = true;

    /// The engine's name, version and build date.
    static const char* const FRevision;

private:
    bool isEnvironment() const override { return true; }
    void takeOverFrom(CKivEnvironment& current);
    void shutDownEngine();

    int32_t fLevel;
    CKivEnvironment* fPreviousEnvironment = nullptr;
    uint32_t fCreator;
    CKivString fApplicationName;
    int32_t fIOBlockCount = 16;
    int32_t fDefaultCaseSensitivity = 3;
    float fMaxFileLength = 4294967296.0F;
};
