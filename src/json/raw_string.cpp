#include "json/raw_string.hpp"

#include "json/lexical.hpp"

namespace kib::json {

bool string_reads(const char* p, std::string_view expected) {
  std::size_t matched = 0;
  // A string that reads `expected` ends inside this reach; one that runs past it does not.
  for (const char* const end = p + longest_spelling(expected); p < end;) {
    int c = static_cast<unsigned char>(*p++);
    if (c == '"') {
      return matched == expected.size();
    }
    if (c == '\\') {
      if (end - p < 1) {
        return false;
      }
      c = static_cast<unsigned char>(*p++);
      if (c == 'u') {
        if (end - p < 4) {
          return false;
        }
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

std::string shown_string(const char* p, std::size_t max_bytes) {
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
    if (size + width > max_bytes) {
      return std::string(p, size) + "...";
    }
    size += width;
  }
}

}  // namespace kib::json
