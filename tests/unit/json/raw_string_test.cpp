// Strings are read in place, ahead of the scan: never past the reach stated, which is what a
// scanner keeps in memory. Each text lies at the end of an allocation exactly that long, so a
// read past it is a sanitizer's report.
#include "json/raw_string.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using kib::json::longest_spelling;
using kib::json::shown_string;
using kib::json::string_reads;

// `text` in a heap block of exactly `size` bytes (cut or left short, never padded past it).
std::unique_ptr<char[]> exactly(std::string_view text, std::size_t size) {
  auto block = std::make_unique<char[]>(size);
  for (std::size_t i = 0; i < size; ++i) {
    block[i] = i < text.size() ? text[i] : 'x';
  }
  return block;
}

// Spellings that match `name` as far as they go and reach the end of its reach, where a read
// past it would happen: the first characters escaped and the rest as they are, then the closing
// quote, or another escape or character where the quote should be.
std::vector<std::string> spellings_near_the_end(std::string_view name) {
  std::vector<std::string> texts;
  for (std::size_t escaped_count = 0; escaped_count <= name.size(); ++escaped_count) {
    std::string spelled;
    for (std::size_t i = 0; i < name.size(); ++i) {
      static constexpr char kHex[] = "0123456789abcdef";
      if (i < escaped_count) {
        spelled += "\\u00";
        spelled += kHex[(name[i] >> 4) & 15];
        spelled += kHex[name[i] & 15];
      } else {
        spelled += name[i];
      }
    }
    for (const std::string_view after : {"\"", "\\u0061", "\\uD83D\\uDE00", "\\\"", "\\", "x"}) {
      texts.push_back(spelled + std::string(after));
    }
  }
  return texts;
}

TEST(RawString, IsComparedWithinItsReach) {
  for (const std::string_view name : {"agent_id", "hook_event_name", "PreToolUse", "a"}) {
    const std::size_t reach = longest_spelling(name);
    for (const std::string& text : spellings_near_the_end(name)) {
      const auto block = exactly(text, reach);
      const bool reads = string_reads(block.get(), name);
      const bool closed = text.back() == '"' && text[text.size() - 2] != '\\';
      EXPECT_EQ(reads, closed) << name << ": " << text;
    }
  }
}

TEST(RawString, IsShownWithinItsReach) {
  constexpr std::size_t kShown = 40;
  const std::size_t reach = kShown + 2;
  for (const std::string& text :
       {std::string(60, 'e'), std::string(39, 'e') + "\\u0041", std::string(40, 'e') + "\\\"",
        std::string(38, 'e') + "\xF0\x9F"}) {
    const auto block = exactly(text, reach);
    const std::string shown = shown_string(block.get(), kShown);
    EXPECT_LE(shown.size(), kShown + 3) << text;
    EXPECT_TRUE(shown.ends_with("...")) << text;
  }
}

}  // namespace
