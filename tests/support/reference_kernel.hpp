// The byte classes of a block, found the plain way: one byte at a time, each class as the
// comment in json/block_classes.hpp words it. Every kernel is tested against this one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/block_classes.hpp"

namespace kib_tests {

struct ReferenceKernel {
  static constexpr const char* kName = "reference";
  static constexpr std::size_t npos = std::string_view::npos;

  static kib::json::BasicClasses basic(const char* block) {
    kib::json::BasicClasses out;
    for_each_byte(block, [&](unsigned c, std::uint64_t bit) {
      out.quote |= c == '"' ? bit : 0;
      out.backslash |= c == '\\' ? bit : 0;
      out.control |= c < 0x20 ? bit : 0;
      out.non_ascii |= c >= 0x80 ? bit : 0;
      // A byte can be in several classes: a 'u' sets its bit here and in `unicode`. The quote and
      // the backslash are left out of this set, having masks of their own.
      out.escape_letter |= std::string_view("/bfnrtu").find(static_cast<char>(c)) != npos ? bit : 0;
      out.unicode |= c == 'u' ? bit : 0;
    });
    return out;
  }

  static kib::json::StringClasses strings(const char* block) {
    kib::json::StringClasses out;
    for_each_byte(block, [&](unsigned c, std::uint64_t bit) {
      out.quote |= c == '"' ? bit : 0;
      out.backslash |= c == '\\' ? bit : 0;
    });
    return out;
  }

  static kib::json::BracketClasses brackets(const char* block) {
    kib::json::BracketClasses out;
    for_each_byte(block, [&](unsigned c, std::uint64_t bit) {
      out.opening |= c == '{' || c == '[' ? bit : 0;
      out.closing |= c == '}' || c == ']' ? bit : 0;
    });
    return out;
  }

  // Continuation bytes are split in three because some lead bytes narrow the byte after them: E0
  // takes A0 to BF, ED 80 to 9F, F0 90 to BF, F4 80 to 8F. Those four leads therefore set two
  // bits, one for their length and one of their own.
  static kib::json::Utf8Classes utf8(const char* block) {
    kib::json::Utf8Classes out;
    for_each_byte(block, [&](unsigned c, std::uint64_t bit) {
      out.cont_80_8f |= c >= 0x80 && c <= 0x8F ? bit : 0;
      out.cont_90_9f |= c >= 0x90 && c <= 0x9F ? bit : 0;
      out.cont_a0_bf |= c >= 0xA0 && c <= 0xBF ? bit : 0;
      out.lead2 |= c >= 0xC2 && c <= 0xDF ? bit : 0;
      out.lead3 |= c >= 0xE0 && c <= 0xEF ? bit : 0;
      out.lead4 |= c >= 0xF0 && c <= 0xF4 ? bit : 0;
      out.e0 |= c == 0xE0 ? bit : 0;
      out.ed |= c == 0xED ? bit : 0;
      out.f0 |= c == 0xF0 ? bit : 0;
      out.f4 |= c == 0xF4 ? bit : 0;
      // C0 and C1 could only begin overlong forms, and F5 and above would pass U+10FFFF.
      out.never |= c == 0xC0 || c == 0xC1 || c >= 0xF5 ? bit : 0;
    });
    return out;
  }

  // `out` must have room for `count` results; a count of 0 reads and writes nothing.
  static void basic_run(const char* blocks, std::size_t count, kib::json::BasicClasses* out) {
    for (std::size_t i = 0; i < count; ++i) {
      out[i] = basic(blocks + i * kib::json::kBlockSize);
    }
  }

  static void strings_run(const char* blocks, std::size_t count, kib::json::StringClasses* out) {
    for (std::size_t i = 0; i < count; ++i) {
      out[i] = strings(blocks + i * kib::json::kBlockSize);
    }
  }

 private:
  template <typename Visit>
  static void for_each_byte(const char* block, Visit visit) {
    for (int i = 0; i < kib::json::kBlockSize; ++i) {
      // Where char is signed, E9 would otherwise arrive as a huge unsigned value and miss its
      // range. The 64-bit one matters too: a plain int cannot be shifted as far as the upper half
      // of the mask.
      visit(static_cast<unsigned char>(block[i]), std::uint64_t{1} << i);
    }
  }
};

static_assert(kib::json::BlockClassifier<ReferenceKernel>);

}  // namespace kib_tests
