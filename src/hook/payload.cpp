#include "hook/payload.hpp"

#include <array>
#include <cstddef>
#include <iterator>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "sys/posix.hpp"

namespace kib::hook {
namespace {

using Json = nlohmann::json;

// Follows only the top level of the document; returns false to stop the parser once the answer
// is known.
class AgentIdProbe {
 public:
  bool found() const { return found_; }

  bool null() { return value(false); }
  bool boolean(bool) { return value(true); }
  bool number_integer(Json::number_integer_t) { return value(true); }
  bool number_unsigned(Json::number_unsigned_t) { return value(true); }
  bool number_float(Json::number_float_t, const Json::string_t&) { return value(true); }
  bool string(Json::string_t&) { return value(true); }
  bool binary(Json::binary_t&) { return value(true); }

  bool start_object(std::size_t) {
    if (depth_ == 0) {
      top_is_object_ = true;
    } else if (!value(true)) {
      return false;
    }
    ++depth_;
    return true;
  }
  bool end_object() {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) {
    if (depth_ == 0) {
      return false;  // not an object: no agent_id
    }
    if (!value(true)) {
      return false;
    }
    ++depth_;
    return true;
  }
  bool end_array() {
    --depth_;
    return true;
  }
  bool key(Json::string_t& name) {
    awaiting_agent_id_ = depth_ == 1 && name == "agent_id";
    return true;
  }
  static bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  bool value(bool non_null) {
    if (awaiting_agent_id_ && non_null && top_is_object_) {
      found_ = true;
      return false;
    }
    awaiting_agent_id_ = false;
    return true;
  }

  std::size_t depth_ = 0;
  bool top_is_object_ = false;
  bool awaiting_agent_id_ = false;
  bool found_ = false;
};

// An input iterator over a descriptor, for the parser. Copies share the one buffer; an
// iterator without a source, or whose source ran dry, is the end.
class FdBytes {
 public:
  explicit FdBytes(int fd) : fd_(fd) {}

  bool at_end() {
    if (next_ == filled_ && !ended_) {
      filled_ = sys::read_some(fd_, buffer_.data(), buffer_.size());
      next_ = 0;
      ended_ = filled_ == 0;
    }
    return next_ == filled_;
  }
  char current() const { return buffer_[next_]; }
  void advance() { ++next_; }

 private:
  int fd_;
  std::array<char, 65536> buffer_{};
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
  bool ended_ = false;
};

class FdIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  FdIterator() = default;
  explicit FdIterator(FdBytes* source) : source_(source) {}

  char operator*() const { return source_->current(); }
  FdIterator& operator++() {
    source_->advance();
    return *this;
  }
  bool operator==(const FdIterator& other) const { return at_end() == other.at_end(); }
  bool operator!=(const FdIterator& other) const { return !(*this == other); }

 private:
  bool at_end() const { return source_ == nullptr || source_->at_end(); }

  FdBytes* source_ = nullptr;
};

}  // namespace

bool is_subagent_payload(std::string_view payload) {
  AgentIdProbe probe;
  Json::sax_parse(payload.begin(), payload.end(), &probe);
  return probe.found();
}

bool read_subagent_payload(int fd) {
  // Heap, not stack: the buffer is large and a hook should not depend on the stack limit.
  auto source = std::make_unique<FdBytes>(fd);
  AgentIdProbe probe;
  Json::sax_parse(FdIterator(source.get()), FdIterator(), &probe);
  sys::drain(fd);
  return probe.found();
}

}  // namespace kib::hook
