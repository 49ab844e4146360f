// How a step of kib's failed, checked in one expression.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "sys/result.hpp"

namespace kib_tests {

// Success when `result` failed with words that start with `prefix`; otherwise a failure that
// says what it held instead. For EXPECT_TRUE / ASSERT_TRUE.
template <typename T>
testing::AssertionResult fails_starting_with(const kib::sys::Result<T>& result,
                                             std::string_view prefix) {
  if (result) {
    return testing::AssertionFailure() << "did not fail";
  }
  if (std::string_view(result.failure().why).starts_with(prefix)) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "failed with \"" << result.failure().why
                                     << "\", which does not start with \"" << prefix << "\"";
}

}  // namespace kib_tests
