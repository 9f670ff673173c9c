#pragma once

#include <functional>

#include "tests/support/TestDatabase.h"

// Steps that a subsystem's tests and the system's tests both take. Each helper checks what the
// steps themselves answer; the caller checks what it owns, such as the file left behind.

/// Opens the closed `database` with a callback that closes it on hearing `event`, by default that
/// it opened, and expects the open to say so and the database closed.
void ExpectAnOpenThatItsCallbackClosesSaysSo(CKivDatabase* database,
                                             uint32_t event = kKivNotifyOpened);

/// Clones a first batch of `source` into `target`, runs `change`, reverts `source`, and expects the
/// next batch refused and nothing written to `target`'s file.
void ExpectACloneRefusedAfterItsSourceReverts(
    const ScratchDatabase& source, const ScratchDatabase& target,
    const std::function<void()>& change = [] {});
