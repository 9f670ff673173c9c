#pragma once

#include <exception>

// The engine throws on two channels. A failure prints one line and throws the `int` -3. A result
// code, such as "nothing found", is thrown as a `long` and prints nothing.

/// The value of every `int` that the engine throws.
inline constexpr int kKivFailure = -3;

/// The result code of a search that found nothing: 'notf'.
inline constexpr long kKivNotFound = 0x6E6F7466;

/// The message for a damaged file and for a request that cannot be met.
inline constexpr char kKivOSErrorMessage[] = "OS Error!";
inline constexpr char kKivOutOfMemoryMessage[] = "Out of memory!";

/// Prints `message` on standard output and throws `kKivFailure`.
[[noreturn]] void KivFail(const char* message);

/// Throws `code` as a `long`.
[[noreturn]] void KivThrowCode(long code);

/// Fails with "OS Error!" unless `condition` holds. For bytes from a file and requests from a
/// caller; the engine's own logic is checked with `assert`.
inline void KivRequire(bool condition) {
    if (!condition) [[unlikely]] {
        KivFail(kKivOSErrorMessage);
    }
}

/// Runs the part of a destructor that can throw. The exception passes on, unless another one is
/// already on its way out.
template <class Action>
void KivCleanUp(Action&& action) {
    try {
        action();
    } catch (...) {
        if (std::uncaught_exceptions() == 0) throw;
    }
}
