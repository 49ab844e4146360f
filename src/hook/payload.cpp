#include "hook/payload.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include "hook/json_blocks.hpp"

namespace kib::hook {
namespace {

using blocks::kBlockSize;

constexpr std::uint64_t bit(int i) {
  return std::uint64_t{1} << i;
}

bool is_json_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int hex_digit(unsigned char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// The value of four hex digits, or -1.
int hex4(const char* p) {
  int value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_digit(static_cast<unsigned char>(p[i]));
    if (digit < 0) {
      return -1;
    }
    value = value * 16 + digit;
  }
  return value;
}

constexpr std::array<bool, 256> escapable() {
  std::array<bool, 256> table{};
  for (unsigned char c : std::string_view("\"\\/bfnrtu")) {
    table[c] = true;
  }
  return table;
}

// The bytes that may follow a backslash in a string.
constexpr std::array<bool, 256> kEscapable = escapable();

// The top-level members that decide a verdict, and the one event this hook answers.
constexpr std::string_view kAgentId = "agent_id";
constexpr std::string_view kHookEventName = "hook_event_name";
constexpr std::string_view kPreToolUse = "PreToolUse";

// How many bytes of another event's name a message shows.
constexpr std::size_t kShownEventBytes = 40;

// The most bytes a JSON string that reads `text` can take, its closing quote included: every
// character as a \u escape.
constexpr std::size_t longest_spelling(std::string_view text) {
  return 6 * text.size() + 1;
}

// Whether the JSON string whose contents start at `p` (just after its opening quote) reads
// `expected` once its escapes are resolved. Its syntax is checked elsewhere; this only compares,
// and looks at no more than longest_spelling(expected) bytes.
bool string_reads(const char* p, std::string_view expected) {
  std::size_t matched = 0;
  for (const char* end = p + longest_spelling(expected); p < end;) {
    int c = static_cast<unsigned char>(*p++);
    if (c == '"') {
      return matched == expected.size();
    }
    if (c == '\\') {
      c = static_cast<unsigned char>(*p++);
      if (c == 'u') {
        c = hex4(p);
        p += 4;
      } else if (c != '"' && c != '\\' && c != '/') {
        return false;  // \b \f \n \r \t and invalid escapes: in none of the texts compared
      }
    }
    if (matched == expected.size() || static_cast<unsigned char>(expected[matched]) != c) {
      return false;
    }
    ++matched;
  }
  return false;
}

// The raw text of the JSON string whose contents start at `p`, escapes left as they stand, cut
// before the first character or escape that would take it past kShownEventBytes ("..." marks a
// cut). Only for messages: raw JSON string text holds no control character, and a payload with
// bytes that are not UTF-8 is unreadable, so its event is never shown. Looks at no more than
// kShownEventBytes + 2 bytes.
std::string shown_string(const char* p) {
  std::size_t size = 0;
  for (;;) {
    const auto c = static_cast<unsigned char>(p[size]);
    if (c == '"') {
      return {p, size};
    }
    std::size_t width = 1;
    if (c == '\\') {
      width = p[size + 1] == 'u' ? 6 : 2;
    } else if (c >= 0xC0) {
      width = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    }
    if (size + width > kShownEventBytes) {
      return std::string(p, size) + "...";
    }
    size += width;
  }
}

// Checks the JSON grammar over the bytes outside string contents, one at a time, while the
// block masks take care of what is inside strings. Containers are a stack of one bit a level.
class Grammar {
 public:
  // Feeds the byte at `p`; false when it cannot continue a JSON text.
  bool step(const char* p) {
    const auto c = static_cast<unsigned char>(*p);
    switch (state_) {
      case State::kValue:
        return is_json_space(c) || begin_value(p);
      case State::kArrayFirst:
        if (c == ']') {
          return close(false);
        }
        return is_json_space(c) || begin_value(p);
      case State::kObjectFirst:
        if (c == '}') {
          return close(true);
        }
        [[fallthrough]];
      case State::kKey:
        if (c == '"') {
          key_ = depth_ == 1 ? top_level_key(p + 1) : Key::kOther;
          state_ = State::kKeyString;
          return true;
        }
        return is_json_space(c);
      case State::kColon:
        if (c == ':') {
          state_ = State::kValue;
          return true;
        }
        return is_json_space(c);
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
  bool top_is_object() const { return top_is_object_; }
  bool subagent() const { return subagent_; }
  // The first top-level "hook_event_name" string that is not "PreToolUse", as shown_string()
  // gives it; nothing when there is none.
  const std::optional<std::string>& other_event() const { return other_event_; }

  // How far past the byte it is fed step() may read: a top-level member name, the event's
  // value, or a surrogate pair's second escape. The scanner keeps that much input in place.
  static constexpr std::size_t kReadsAhead =
      1 + std::max({longest_spelling(kAgentId), longest_spelling(kHookEventName),
                    longest_spelling(kPreToolUse), kShownEventBytes + 2, std::size_t{11}});

 private:
  enum class Key { kOther, kAgentId, kHookEventName };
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

  static Key top_level_key(const char* name) {
    if (string_reads(name, kAgentId)) {
      return Key::kAgentId;
    }
    return string_reads(name, kHookEventName) ? Key::kHookEventName : Key::kOther;
  }

  // `p` points at the value's first byte.
  bool begin_value(const char* p) {
    const auto c = static_cast<unsigned char>(*p);
    if (!started_) {
      started_ = true;
      top_is_object_ = c == '{';
    }
    if (key_ == Key::kAgentId) {
      // A value that starts with 'n' is null or no value at all; either way not a subagent's.
      subagent_ = subagent_ || c != 'n';
    } else if (key_ == Key::kHookEventName && c == '"' && !other_event_ &&
               !string_reads(p + 1, kPreToolUse)) {
      other_event_ = shown_string(p + 1);  // a value of another type names no event
    }
    key_ = Key::kOther;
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
    if (is_json_space(c)) {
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
    const std::uint64_t mask = bit(static_cast<int>(depth_ % 64));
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
  Key key_ = Key::kOther;  // the member whose value comes next, when it decides anything
  bool subagent_ = false;
  std::optional<std::string> other_event_;
};

template <blocks::BlockClassifier Kernel>
class Scanner {
 public:
  Scanner() : buffer_(std::make_unique<char[]>(kCapacity)) {}

  // Room for the next bytes of input.
  std::span<char> space() {
    if (begin_ > 0) {
      // Less than three blocks are left over: moving them is cheaper than a ring's bookkeeping.
      std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
      offset_ += begin_;
      end_ -= begin_;
      begin_ = 0;
    }
    return {buffer_.get() + end_, kCapacity - kPadding - end_};
  }

  void commit(std::size_t count) {
    end_ += count;
    // A block is scanned once the bytes after it are in: a key or a \u escape near its end is
    // read ahead in place.
    while (!failed() && end_ - begin_ >= kBlockSize + kLookahead) {
      scan_block();
    }
  }

  bool failed() const { return reason_ != nullptr; }

  PayloadVerdict finish() {
    // Spaces after the end close a trailing number or literal and change nothing else.
    std::memset(buffer_.get() + end_, ' ', kPadding);
    const std::size_t real_end = end_;
    while (!failed() && begin_ < real_end) {
      scan_block();
    }
    if (failed()) {
      return unreadable(std::string(reason_) + " at byte " + std::to_string(error_at_));
    }
    if (!grammar_.started()) {
      return unreadable("the payload is empty");
    }
    if (strings_.in_string() || !grammar_.complete()) {
      return unreadable("the payload ends before its JSON text does");
    }
    if (!grammar_.top_is_object()) {
      return unreadable("the payload is not a JSON object");
    }
    if (grammar_.other_event()) {
      return {PayloadKind::kOtherEvent, {}, *grammar_.other_event()};
    }
    return {grammar_.subagent() ? PayloadKind::kSubagent : PayloadKind::kTopLevel, {}, {}};
  }

 private:
  static constexpr std::size_t kLookahead = 128;
  static_assert(kLookahead >= Grammar::kReadsAhead, "a block's last byte reads ahead this far");
  static constexpr std::size_t kPadding = kBlockSize + kLookahead;
  static constexpr std::size_t kCapacity = 65536 + 2 * kPadding;

  static PayloadVerdict unreadable(std::string reason) {
    return {PayloadKind::kUnreadable, std::move(reason), {}};
  }

  void scan_block() {
    const char* block = buffer_.get() + begin_;
    const blocks::BasicClasses classes = Kernel::basic(block);
    const auto [escaped, quotes, inside] = strings_.next(classes.quote, classes.backslash);
    const std::uint64_t contents = inside & ~quotes;

    std::uint64_t bad_json = classes.control & contents;
    if ((escaped & contents) != 0) {
      bad_json |= bad_escapes(block, escaped & contents);
    }
    std::uint64_t bad_utf8 = 0;
    if (classes.non_ascii != 0 || utf8_.open()) {
      bad_utf8 = utf8_.bad_bytes(Kernel::utf8(block));
    }
    // The bytes the grammar steps through: all but the contents of strings, up to the first bad
    // byte.
    std::uint64_t outside_strings = ~contents;
    if (offset_ + begin_ == 0 && std::memcmp(block, "\xEF\xBB\xBF", 3) == 0) {
      outside_strings &= ~std::uint64_t{7};  // a byte-order mark before the text
    }

    const std::uint64_t bad = bad_json | bad_utf8;
    const int first_bad = bad != 0 ? std::countr_zero(bad) : kBlockSize;
    if (first_bad < kBlockSize) {
      outside_strings &= bit(first_bad) - 1;
    }
    for (; outside_strings != 0; outside_strings &= outside_strings - 1) {
      const int i = std::countr_zero(outside_strings);
      if (!grammar_.step(block + i)) {
        fail("not valid JSON", i);
        return;
      }
    }
    if (first_bad < kBlockSize) {
      fail((bad_utf8 >> first_bad & 1) != 0 ? "not valid UTF-8" : "not valid JSON", first_bad);
      return;
    }
    begin_ += kBlockSize;
  }

  // Escapes other than \" \\ \/ \b \f \n \r \t and \u with four hex digits, and surrogate
  // escapes that are not a high one followed at once by a low one. Looked at one by one: even
  // source code has a few escapes a block, and a table look-up each is cheaper than classes.
  std::uint64_t bad_escapes(const char* block, std::uint64_t escaped) {
    std::uint64_t bad = 0;
    for (; escaped != 0; escaped &= escaped - 1) {
      const int i = std::countr_zero(escaped);
      const auto c = static_cast<unsigned char>(block[i]);
      if (!kEscapable[c] || (c == 'u' && !unicode_escape_ok(block + i, offset_ + begin_ + i))) {
        bad |= bit(i);
      }
    }
    return bad;
  }

  // `u` points at the 'u' of a \u escape at input position `at`.
  bool unicode_escape_ok(const char* u, std::size_t at) {
    if (at == low_surrogate_at_) {
      return true;  // checked with the high surrogate before it
    }
    const int value = hex4(u + 1);
    if (value < 0 || (value >= 0xDC00 && value <= 0xDFFF)) {
      return false;
    }
    if (value >= 0xD800 && value <= 0xDBFF) {
      const int low = u[5] == '\\' && u[6] == 'u' ? hex4(u + 7) : -1;
      if (low < 0xDC00 || low > 0xDFFF) {
        return false;
      }
      low_surrogate_at_ = at + 6;
    }
    return true;
  }

  void fail(const char* reason, int i) {
    reason_ = reason;
    error_at_ = offset_ + begin_ + static_cast<std::size_t>(i);
  }

  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;   // the next block to scan
  std::size_t end_ = 0;     // the end of the bytes read
  std::size_t offset_ = 0;  // input position of buffer_[0]

  blocks::StringTracker strings_;
  blocks::Utf8Carry utf8_;
  std::size_t low_surrogate_at_ = SIZE_MAX;
  Grammar grammar_;

  const char* reason_ = nullptr;
  std::size_t error_at_ = 0;
};

template <blocks::BlockClassifier Kernel>
PayloadVerdict judge_with(std::string_view payload) {
  Scanner<Kernel> scanner;
  while (!payload.empty() && !scanner.failed()) {
    const std::span<char> room = scanner.space();
    const std::size_t count = std::min(room.size(), payload.size());
    std::memcpy(room.data(), payload.data(), count);
    scanner.commit(count);
    payload.remove_prefix(count);
  }
  return scanner.finish();
}

}  // namespace

PayloadVerdict judge_payload(std::string_view payload, BlockKernel kernel) {
  return kernel == BlockKernel::kPortable ? judge_with<blocks::PortableKernel>(payload)
                                          : judge_with<blocks::FastestKernel>(payload);
}

PayloadVerdict read_payload(HookInput& input) {
  Scanner<blocks::FastestKernel> scanner;
  while (!scanner.failed()) {
    const HookInput::Read read = input.read(scanner.space());
    if (read.status == HookInput::Status::kError) {
      return {PayloadKind::kUnreadable, "read error: " + read.error.message(), {}};
    }
    if (read.status == HookInput::Status::kStalled) {
      return {PayloadKind::kUnreadable, input.stall_reason(), {}};
    }
    if (read.status == HookInput::Status::kEnd) {
      break;
    }
    scanner.commit(read.size);
  }
  return scanner.finish();
}

}  // namespace kib::hook
