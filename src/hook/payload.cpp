#include "hook/payload.hpp"

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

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
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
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

}  // namespace

bool is_subagent_payload(std::string_view payload) {
  AgentIdProbe probe;
  Json::sax_parse(payload.begin(), payload.end(), &probe);
  return probe.found();
}

}  // namespace kib::hook
