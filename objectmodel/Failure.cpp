/*
 * Raises failures as exceptions: an int for messages, a long for codes.
 */
#include "kiv/objectmodel/Failure.h"

#include <cstdio>

void KivFail(const char* message) {
    std::printf("%s\n", message);
    throw int{kKivFailure};
}

void KivThrowCode(long code) {
    throw long{code};
}
