#pragma once

#include <cassert>
#include <exception>
#include <type_traits>
#include <utility>

#include "kiv/objectmodel/Failure.h"

/// Gives a variable another value for the length of a scope.
template <class T>
class TKivFocus {
public:
    /// Guards nothing until `focus` is called.
    TKivFocus() = default;

    /// Saves `variable` and leaves it to the scope to change it.
    explicit TKivFocus(T& variable) : fVariable(&variable), fSaved(variable) {}

    TKivFocus(T& variable, const std::type_identity_t<T>& value) : TKivFocus(variable) {
        variable = value;
    }

    TKivFocus(const TKivFocus&) = delete;
    TKivFocus& operator=(const TKivFocus&) = delete;

    ~TKivFocus() { restore(); }

    /// Saves `variable` and sets it. The focus must not be guarding another.
    void focus(T& variable, const T& value) {
        assert(fVariable == nullptr);
        fVariable = &variable;
        fSaved = std::exchange(variable, value);
    }

    /// Puts the saved value back before the scope ends.
    void restore() {
        if (fVariable != nullptr) *std::exchange(fVariable, nullptr) = fSaved;
    }

private:
    T* fVariable = nullptr;
    T fSaved{};
};

/// Runs an action on every way out of a scope.
template <class Action>
class TKivScopeExit {
public:
    explicit TKivScopeExit(Action action) : fAction(std::move(action)) {}
    TKivScopeExit(const TKivScopeExit&) = delete;
    TKivScopeExit& operator=(const TKivScopeExit&) = delete;

    ~TKivScopeExit() noexcept(false) { KivCleanUp(fAction); }

private:
    Action fAction;
};

/// Runs an action only when an exception leaves the scope.
template <class Action>
class TKivScopeFailure {
public:
    explicit TKivScopeFailure(Action action) : fAction(std::move(action)) {}
    TKivScopeFailure(const TKivScopeFailure&) = delete;
    TKivScopeFailure& operator=(const TKivScopeFailure&) = delete;

    ~TKivScopeFailure() {
        if (std::uncaught_exceptions() > fExceptionsAtEntry) KivCleanUp(fAction);
    }

private:
    Action fAction;
    int fExceptionsAtEntry = std::uncaught_exceptions();
};
