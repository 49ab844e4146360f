// What a call throws, checked in one expression instead of a try, a FAIL and a catch.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <string_view>
#include <system_error>

namespace kib_tests {

// Success when `action` throws an `Error` whose what() starts with `prefix`; otherwise a failure
// that says what it threw instead, or that it threw nothing. For EXPECT_TRUE / ASSERT_TRUE.
template <typename Error = std::system_error, typename Action>
testing::AssertionResult throws_starting_with(Action&& action, std::string_view prefix) {
  try {
    action();
  } catch (const Error& error) {
    if (std::string_view(error.what()).starts_with(prefix)) {
      return testing::AssertionSuccess();
    }
    return testing::AssertionFailure()
           << "threw \"" << error.what() << "\", which does not start with \"" << prefix << "\"";
  } catch (const std::exception& error) {
    return testing::AssertionFailure() << "threw another kind of error: " << error.what();
  }
  return testing::AssertionFailure() << "threw nothing";
}

}  // namespace kib_tests
