// The call log as a test reads it back: its lines, and the form every line has.
#pragma once

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace kib_tests {

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    lines.push_back(line);
  }
  return lines;
}

// A line as the call log writes it for version 9.9.9; the decision, why and the count of lines
// dropped before it are captured.
inline const std::regex& call_log_line_form() {
  static const std::regex form(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z pid=\d+ version="9\.9\.9" )"
      R"(decision=([a-z-]+)(?: why=(".*"))? payload_bytes=\d+ )"
      R"(duration_ms=\d+\.\d{3}(?: dropped=(\d+))?)");
  return form;
}

}  // namespace kib_tests
