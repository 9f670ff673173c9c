/*
 * Runs an action with standard output captured and folds what it printed and how it ended into one
 * gtest result, which names both on a mismatch.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "kiv/objectmodel/Failure.h"

/// Whether `action` prints exactly the line `message` and throws -3.
template <class Action>
testing::AssertionResult FailsWith(const std::string& message, Action action) {
    testing::internal::CaptureStdout();
    std::string outcome = "returned";
    bool failed = false;
    try {
        action();
    } catch (int thrown) {
        failed = thrown == kKivFailure;
        outcome = "threw the int " + std::to_string(thrown);
    } catch (...) {
        // Swallowing every other exception lets control reach GetCapturedStdout, without which the
        // next capture would abort.
        outcome = "threw something other than an int";
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    if (failed && printed == message + "\n") return testing::AssertionSuccess();
    return testing::AssertionFailure() << outcome << " and printed \"" << printed << '"';
}

#define EXPECT_KIV_FAILURE(statement, message) EXPECT_TRUE(FailsWith(message, [&] { statement; }))
