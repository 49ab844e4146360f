// How kib says that something could not be done, in every layer above the system unit: a step
// that can fail returns a Result, which holds what the step gave or the Failure that stopped it.
// A Result is [[nodiscard]]: a failure dropped unlooked-at is a compile error.
#pragma once

#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

namespace kib::sys {

// Why something could not be done.
struct Failure {
  // The system's code when the system refused; empty when one of kib's own rules did.
  std::error_code code;
  // The sentence a person reads: "cannot <verb> <thing>: <reason>". Empty only for a stream's
  // failure (read, write, wait, lock), which has no name here: its caller words it.
  std::string why;
};

// What a step gave: a `T`, or the Failure that stopped it.
template <class T = void>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  // What it gave; only when ok().
  T& operator*() & { return std::get<0>(state_); }
  const T& operator*() const& { return std::get<0>(state_); }
  T&& operator*() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &std::get<0>(state_); }
  const T* operator->() const { return &std::get<0>(state_); }
  template <class U>
  T value_or(U&& otherwise) const& {
    return ok() ? **this : static_cast<T>(std::forward<U>(otherwise));
  }

  // Why not; only when !ok().
  const Failure& failure() const& { return std::get<1>(state_); }
  Failure&& failure() && { return std::get<1>(std::move(state_)); }
  // The system's code of the failure; empty when ok() (or when a rule refused).
  std::error_code code() const noexcept {
    return ok() ? std::error_code() : std::get<1>(state_).code;
  }

 private:
  std::variant<T, Failure> state_;
};

// What a step that gives nothing came to: done, or the Failure that stopped it.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failure_(std::move(failure)) {}

  bool ok() const noexcept { return !failure_.has_value(); }
  explicit operator bool() const noexcept { return ok(); }

  // Why not; only when !ok().
  const Failure& failure() const& { return *failure_; }
  Failure&& failure() && { return std::move(*failure_); }
  std::error_code code() const noexcept { return failure_ ? failure_->code : std::error_code(); }

 private:
  std::optional<Failure> failure_;
};

}  // namespace kib::sys
