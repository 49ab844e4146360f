// The JSON grammar (RFC 8259) over the bytes of a text that lie outside string contents, fed one
// at a time: the validator checks what is inside strings (escapes, control bytes, UTF-8) with
// its masks and feeds the grammar only the rest. Containers are a stack of one bit a level,
// so nesting costs no recursion and little memory.
//
// It knows JSON only. What a caller wants of a text (which members matter, what their values
// say) is a rules type's, which the grammar tells of each member of the top-level object:
//   rules.top_level_name(p)   p: the first byte of a member name's contents (after its quote)
//   rules.top_level_value(p)  p: the first byte of that member's value
//   Rules::kReadsAhead        how many bytes past p those two may read, at most
// The byte fed to step() and as many after it as the rules read must be in memory.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "json/lexical.hpp"

namespace kib::json {

template <typename R>
concept TopLevelRules = requires(R& rules, const char* p) {
  rules.top_level_name(p);
  rules.top_level_value(p);
  { R::kReadsAhead } -> std::convertible_to<std::size_t>;
};

template <TopLevelRules Rules>
class Grammar {
 public:
  // Feeds the byte at `p`, telling `rules` of the top-level members it begins; false when it
  // cannot continue a JSON text. The grammar keeps no reference to the rules, so both can be
  // copied and put back.
  bool step(const char* p, Rules& rules) {
    const auto c = static_cast<unsigned char>(*p);
    switch (state_) {
      case State::kValue:
        return is_space(c) || begin_value(p, rules);
      case State::kArrayFirst:
        if (c == ']') {
          return close(false);
        }
        return is_space(c) || begin_value(p, rules);
      case State::kObjectFirst:
        if (c == '}') {
          return close(true);
        }
        [[fallthrough]];
      case State::kKey:
        if (c == '"') {
          member_of_top_ = depth_ == 1;
          if (member_of_top_) {
            rules.top_level_name(p + 1);
          }
          state_ = State::kKeyString;
          return true;
        }
        return is_space(c);
      case State::kColon:
        if (c == ':') {
          state_ = State::kValue;
          return true;
        }
        return is_space(c);
      case State::kAfterValue:
        return after_value(c);
      case State::kString:
        state_ = State::kAfterValue;  // the closing quote: contents never reach here
        return true;
      case State::kKeyString:
        state_ = State::kColon;
        return true;
      case State::kLiteral:
        if (c != static_cast<unsigned char>(*literal_)) {
          return false;
        }
        if (*++literal_ == '\0') {
          state_ = State::kAfterValue;
        }
        return true;
      default:
        return number(c);
    }
  }

  // Whether the bytes so far, followed by white space, make one complete JSON text.
  bool complete() const { return state_ == State::kAfterValue && depth_ == 0; }
  bool started() const { return started_; }
  // The containers open at the current byte.
  std::size_t depth() const { return depth_; }
  bool top_is_object() const { return top_is_object_; }

 private:
  enum class State {
    kValue,
    kArrayFirst,
    kObjectFirst,
    kKey,
    kColon,
    kAfterValue,
    kString,
    kKeyString,
    kLiteral,
    kMinus,
    kZero,
    kInteger,
    kDot,
    kFraction,
    kExponent,
    kExponentSign,
    kExponentDigits,
  };

  // `p` points at the value's first byte.
  bool begin_value(const char* p, Rules& rules) {
    const auto c = static_cast<unsigned char>(*p);
    if (!started_) {
      started_ = true;
      top_is_object_ = c == '{';
    }
    if (member_of_top_) {
      member_of_top_ = false;
      rules.top_level_value(p);
    }
    switch (c) {
      case '{':
        push(true);
        state_ = State::kObjectFirst;
        return true;
      case '[':
        push(false);
        state_ = State::kArrayFirst;
        return true;
      case '"':
        state_ = State::kString;
        return true;
      case 't':
        return literal("rue");
      case 'f':
        return literal("alse");
      case 'n':
        return literal("ull");
      case '-':
        state_ = State::kMinus;
        return true;
      case '0':
        state_ = State::kZero;
        return true;
      default:
        if (c >= '1' && c <= '9') {
          state_ = State::kInteger;
          return true;
        }
        return false;
    }
  }

  bool literal(const char* rest) {
    literal_ = rest;
    state_ = State::kLiteral;
    return true;
  }

  bool number(unsigned char c) {
    const bool digit = c >= '0' && c <= '9';
    switch (state_) {
      case State::kMinus:
        state_ = c == '0' ? State::kZero : State::kInteger;
        return digit;
      case State::kZero:
        return fraction_or_exponent(c);
      case State::kInteger:
        return digit || fraction_or_exponent(c);
      case State::kDot:
        state_ = State::kFraction;
        return digit;
      case State::kFraction:
        if (digit) {
          return true;
        }
        if (c == 'e' || c == 'E') {
          state_ = State::kExponent;
          return true;
        }
        return end_number(c);
      case State::kExponent:
        if (c == '+' || c == '-') {
          state_ = State::kExponentSign;
          return true;
        }
        state_ = State::kExponentDigits;
        return digit;
      case State::kExponentSign:
        state_ = State::kExponentDigits;
        return digit;
      default:  // kExponentDigits
        return digit || end_number(c);
    }
  }

  bool fraction_or_exponent(unsigned char c) {
    if (c == '.') {
      state_ = State::kDot;
      return true;
    }
    if (c == 'e' || c == 'E') {
      state_ = State::kExponent;
      return true;
    }
    return end_number(c);
  }

  // A number ends at the first byte that cannot continue it; that byte then follows a value.
  bool end_number(unsigned char c) {
    state_ = State::kAfterValue;
    return after_value(c);
  }

  bool after_value(unsigned char c) {
    if (is_space(c)) {
      return true;
    }
    if (depth_ == 0) {
      return false;  // text after the JSON value
    }
    const bool in_object = top_is_object_bit();
    if (c == ',') {
      state_ = in_object ? State::kKey : State::kValue;
      return true;
    }
    if (c == static_cast<unsigned char>(in_object ? '}' : ']')) {
      return close(in_object);
    }
    return false;
  }

  void push(bool object) {
    const std::size_t word = depth_ / 64;
    if (word == stack_.size()) {
      stack_.push_back(0);
    }
    const std::uint64_t mask = std::uint64_t{1} << (depth_ % 64);
    stack_[word] = object ? (stack_[word] | mask) : (stack_[word] & ~mask);
    ++depth_;
  }

  bool top_is_object_bit() const {
    const std::size_t top = depth_ - 1;
    return (stack_[top / 64] >> (top % 64) & 1) != 0;
  }

  bool close(bool object) {
    if (depth_ == 0 || top_is_object_bit() != object) {
      return false;
    }
    --depth_;
    state_ = State::kAfterValue;
    return true;
  }

  State state_ = State::kValue;
  std::vector<std::uint64_t> stack_;
  std::size_t depth_ = 0;
  const char* literal_ = nullptr;
  bool started_ = false;
  bool top_is_object_ = false;
  bool member_of_top_ = false;  // the value that comes next is a top-level member's
};

}  // namespace kib::json
