#include "hook/payload.hpp"

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>

#include "sys/posix.hpp"

namespace kib::hook {
namespace {

// Bytes from memory or, refilled as they are used, from a descriptor.
class Bytes {
 public:
  explicit Bytes(std::string_view text) : data_(text.data()), size_(text.size()) {}
  explicit Bytes(int fd) : fd_(fd), buffer_(std::make_unique<std::array<char, 65536>>()) {}

  // The next byte, or -1 at the end of input.
  int peek() {
    if (next_ == size_ && !refill()) {
      return -1;
    }
    return static_cast<unsigned char>(data_[next_]);
  }
  int take() {
    int c = peek();
    if (c >= 0) {
      ++next_;
    }
    return c;
  }
  void skip_white_space() {
    for (int c = peek(); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = peek()) {
      ++next_;
    }
  }
  // Moves past the closing quote of a string whose opening quote was taken; false at the end of
  // input. Runs over the buffer directly: strings are where large payloads spend their bytes.
  bool skip_string_rest() {
    for (;;) {
      while (next_ < size_) {
        const char c = data_[next_++];
        if (c == '"') {
          return true;
        }
        if (c == '\\' && take() < 0) {
          return false;
        }
      }
      if (!refill()) {
        return false;
      }
    }
  }

 private:
  bool refill() {
    if (fd_ < 0) {
      return false;
    }
    size_ = sys::read_some(fd_, buffer_->data(), buffer_->size());
    data_ = buffer_->data();
    next_ = 0;
    if (size_ == 0) {
      fd_ = -1;
    }
    return size_ != 0;
  }

  const char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t next_ = 0;
  int fd_ = -1;
  std::unique_ptr<std::array<char, 65536>> buffer_;
};

int hex_digit(int c) {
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

enum class Key { kAgentId, kOther, kInvalid };

// Reads a member name whose opening quote was taken, resolving escapes, and tells whether it is
// "agent_id".
Key read_key(Bytes& in) {
  static constexpr std::string_view kAgentId = "agent_id";
  std::size_t matched = 0;
  bool same = true;
  auto add = [&](int c) {
    same = same && matched < kAgentId.size() && kAgentId[matched] == c;
    ++matched;
  };
  for (;;) {
    int c = in.take();
    if (c < 0) {
      return Key::kInvalid;
    }
    if (c == '"') {
      return same && matched == kAgentId.size() ? Key::kAgentId : Key::kOther;
    }
    if (c != '\\') {
      add(c);
      continue;
    }
    c = in.take();
    switch (c) {
      case '"':
      case '\\':
      case '/':
        add(c);
        break;
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        add(0);  // a control character: never part of "agent_id"
        break;
      case 'u': {
        int value = 0;
        for (int i = 0; i < 4; ++i) {
          const int digit = hex_digit(in.take());
          if (digit < 0) {
            return Key::kInvalid;
          }
          value = value * 16 + digit;
        }
        add(value < 0x80 ? value : 0);
        break;
      }
      default:
        return Key::kInvalid;
    }
  }
}

// Moves past one value of any kind without looking into it. Nesting is counted, not recursed,
// so depth costs nothing. False when the input ends or cannot be a value.
bool skip_value(Bytes& in) {
  std::size_t depth = 0;
  for (;;) {
    const int c = in.take();
    switch (c) {
      case -1:
        return false;
      case '"':
        if (!in.skip_string_rest()) {
          return false;
        }
        break;
      case '{':
      case '[':
        ++depth;
        break;
      case '}':
      case ']':
        if (depth == 0) {
          return false;
        }
        --depth;
        break;
      default:
        if (depth == 0) {
          // A number or literal: it ends where a delimiter starts.
          for (int next = in.peek(); next >= 0 && next != ',' && next != '}' && next != ']' &&
                                     next != ' ' && next != '\t' && next != '\n' && next != '\r';
               next = in.peek()) {
            in.take();
          }
        }
        break;
    }
    if (depth == 0) {
      return true;
    }
  }
}

bool starts_value(int c) {
  return c == '"' || c == '{' || c == '[' || c == '-' || (c >= '0' && c <= '9') || c == 't' ||
         c == 'f' || c == 'n';
}

// Walks the members of the top-level object, stopping at the first "agent_id" that is not null.
bool scan_for_agent_id(Bytes& in) {
  in.skip_white_space();
  if (in.take() != '{') {
    return false;
  }
  in.skip_white_space();
  if (in.peek() == '}') {
    return false;
  }
  for (;;) {
    in.skip_white_space();
    if (in.take() != '"') {
      return false;
    }
    const Key key = read_key(in);
    if (key == Key::kInvalid) {
      return false;
    }
    in.skip_white_space();
    if (in.take() != ':') {
      return false;
    }
    in.skip_white_space();
    const int first = in.peek();
    if (!starts_value(first)) {
      return false;
    }
    if (key == Key::kAgentId) {
      if (first != 'n') {
        return true;
      }
      for (char expected : std::string_view("null")) {
        if (in.take() != expected) {
          return false;
        }
      }
    } else if (!skip_value(in)) {
      return false;
    }
    in.skip_white_space();
    const int separator = in.take();
    if (separator != ',') {
      return false;  // '}' ends the object without an agent_id; anything else is not JSON
    }
  }
}

}  // namespace

bool is_subagent_payload(std::string_view payload) {
  Bytes in(payload);
  return scan_for_agent_id(in);
}

bool read_subagent_payload(int fd) {
  Bytes in(fd);
  return scan_for_agent_id(in);
}

}  // namespace kib::hook
