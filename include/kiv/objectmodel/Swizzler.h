#pragma once

#include <type_traits>
#include <utility>

#include "kiv/objectmodel/RefCnt.h"

/// A counted reference to any engine object, or to none.
class CKivSwizzler {
public:
    constexpr CKivSwizzler() = default;
    explicit CKivSwizzler(const CKivRefCnt* object) : fObject(const_cast<CKivRefCnt*>(object)) {
        if (fObject != nullptr) fObject->addRef();
    }
    CKivSwizzler(const CKivSwizzler& other) : CKivSwizzler(other.fObject) {}
    CKivSwizzler(CKivSwizzler&& other) noexcept : fObject(other.detach()) {}

    ~CKivSwizzler() noexcept(false) {
        // Only the last reference can destroy, and only destroying can throw. The others are let
        // go inline, since swizzlers die by the million on every search.
        if (fObject == nullptr) return;
        if (fObject->getRefCnt() > 1) {
            fObject->releaseWithoutDestroying();
        } else {
            KivCleanUp([this] { detach()->release(); });
        }
    }

    CKivSwizzler& operator=(const CKivSwizzler& other) {
        assign(other.fObject);
        return *this;
    }

    CKivSwizzler& operator=(CKivSwizzler&& other) noexcept(false) {
        replace(other.detach());
        return *this;
    }

    CKivSwizzler& operator=(const CKivRefCnt* object) {
        assign(object);
        return *this;
    }

    /// Takes `object`, which may be null, and then releases the one held before. So assigning the
    /// object already held is safe, and a destructor that looks here finds the new one.
    void assign(const CKivRefCnt* object) {
        if (object != nullptr) object->addRef();
        replace(const_cast<CKivRefCnt*>(object));
    }

    void reset() { replace(nullptr); }

    /// Empties the swizzler and hands its reference to the caller, who has to release it.
    CKivRefCnt* detach() { return std::exchange(fObject, nullptr); }

    CKivRefCnt* get() const { return fObject; }
    CKivRefCnt* operator->() const { return fObject; }
    explicit operator bool() const { return fObject != nullptr; }

    /// The object as the class that the caller knows it to have. A typed swizzler that may hold
    /// something of another class, as a cursor over metaclasses does, is read with
    /// `as<CKivRefCnt>()`.
    template <class T>
    T* as() const {
        return static_cast<T*>(fObject);
    }

private:
    void replace(CKivRefCnt* counted) {
        if (const CKivRefCnt* previous = std::exchange(fObject, counted)) previous->release();
    }

    CKivRefCnt* fObject = nullptr;
};

/// A counted reference to a `T`. It can be a field while `T` is incomplete, and it can be passed
/// wherever a `CKivSwizzler&` is to be filled; the caller then vouches for the class.
template <class T>
class TKivSwizzler : public CKivSwizzler {
public:
    constexpr TKivSwizzler() = default;
    TKivSwizzler(T* object) : CKivSwizzler(object) {}
    explicit TKivSwizzler(const CKivSwizzler& other) : CKivSwizzler(other) {}

    template <class Derived>
    requires(!std::is_same_v<Derived, T> && std::is_convertible_v<Derived*, T*>)
        TKivSwizzler(const TKivSwizzler<Derived>& other)
        : CKivSwizzler(other) {}

    TKivSwizzler& operator=(T* object) {
        assign(object);
        return *this;
    }

    TKivSwizzler& operator=(const CKivSwizzler& other) {
        CKivSwizzler::operator=(other);
        return *this;
    }

    T* get() const { return as<T>(); }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    operator T*() const { return get(); }
};
