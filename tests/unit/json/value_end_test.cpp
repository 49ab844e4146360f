// Where input that nobody closes ends: the structural end-finder against a strict parser and
// the validator, on every prefix of each text and at every split of that prefix into two reads.
#include "json/value_end.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <string>
#include <vector>

#include "json/validator.hpp"

namespace {

using kib::json::ValueEnd;

struct NoRules {
  static constexpr std::size_t kReadsAhead = 0;
  void top_level_name(const char* /*p*/) {}
  void top_level_value(const char* /*p*/) {}
};

// Whether the validator finds `text` one whole JSON text.
bool validates(std::string_view text) {
  kib::json::Validator<kib::json::FastestKernel, NoRules> validator;
  const std::span<char> room = validator.space();
  std::memcpy(room.data(), text.data(), text.size());  // the texts here are small
  validator.commit(text.size());
  return validator.finish().flaw == kib::json::Flaw::kNone;
}

// `text` fed in two reads split at `split`.
bool complete_after(std::string_view text, std::size_t split) {
  ValueEnd end;
  end.feed(text.substr(0, split));
  end.feed(text.substr(split));
  return end.value_complete();
}

// Texts whose value is an object, an array or a string: for those, a prefix holds a whole
// value exactly when it is one JSON text, so a strict parser says where the value ends.
std::vector<std::string> payloads() {
  std::vector<std::string> texts = {
      R"({"session_id":"s"})",
      R"(  {"session_id":"s"})",
      "\xEF\xBB\xBF{\"a\":1}",
      R"({"a":{"b":[1,{"c":[]}]},"d":"}]"})",
      R"({"a":"\"}","b":"\\","c":"\\\"}"})",
      R"({"a":"\\\\\\\\"})",
      R"([[[[[]]]],{}])",
      R"("a string with } and ] and \" in it")",
      R"({"k\u0022}":"\ud83d\ude00 \u007d"})",
      "{\"a\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80}\"}",
      "{\n\t\"a\" : [ 1 , 2 ] \r\n}",
  };
  // Strings long enough to cross block edges, with the structure that matters at each offset.
  for (std::size_t pad : {60U, 61U, 62U, 63U, 64U, 65U, 127U, 128U}) {
    const std::string filler(pad, 'x');
    texts.push_back(R"({"a":")" + filler + R"(\"}","b":{}})");
    texts.push_back(R"({"a":")" + filler + R"(\\","b":[{}]})");
    texts.push_back(std::string("{").append(pad, ' ') + R"("a":[")" + filler + R"("]})");
    texts.push_back(R"({"a":")" + filler + R"("})");
  }
  return texts;
}

TEST(ValueEnd, EndsExactlyWhereAStrictParserDoes) {
  for (const std::string& text : payloads()) {
    ASSERT_TRUE(nlohmann::json::accept(text)) << text;
    for (std::size_t size = 0; size <= text.size(); ++size) {
      const std::string_view prefix = std::string_view(text).substr(0, size);
      const bool whole = nlohmann::json::accept(prefix);
      ASSERT_EQ(validates(prefix), whole) << "the validator on " << prefix;
      for (std::size_t split = 0; split <= size; ++split) {
        ASSERT_EQ(complete_after(prefix, split), whole)
            << "after \"" << prefix << "\" read as " << split << " + " << size - split;
      }
    }
  }
}

// What follows the value changes nothing, and what comes before a value is not one.
TEST(ValueEnd, WhatSurroundsTheValue) {
  const struct {
    const char* label;
    std::string text;
    bool complete;
  } cases[] = {
      {"nothing", "", false},
      {"white space only", " \r\n\t ", false},
      {"part of a byte-order mark", "\xEF\xBB", false},
      {"a byte-order mark only", "\xEF\xBB\xBF", false},
      {"a second value after the first", R"({"a":1}{"b":)", true},
      {"text after the value", R"({"a":1} x)", true},
      {"a number: whole if input ended here", "12", true},
      {"not JSON at all", "x", true},
      {"a stray closing bracket", "}", true},
      {"an object cut inside a key", R"({"session_)", false},
      {"an escaped quote does not close", R"("abc\")", false},
      {"an escaped backslash does not escape the quote", R"("abc\\")", true},
  };
  for (const auto& row : cases) {
    for (std::size_t split = 0; split <= row.text.size(); ++split) {
      EXPECT_EQ(complete_after(row.text, split), row.complete) << row.label << " at " << split;
    }
  }
}

// A large payload arrives in reads of every size a pipe gives; whole blocks are scanned where
// they lie and the rest is kept: the end is found at the last byte, and not one byte early.
TEST(ValueEnd, FindsTheEndOfALargePayloadInManyReads) {
  std::string text = R"({"tool_input":{"content":")";
  for (int i = 0; text.size() < (1U << 18); ++i) {
    text += i % 7 == 0 ? R"(\"}]{[\\)" : "word ";
  }
  text += R"("},"session_id":"s"})";
  ASSERT_TRUE(nlohmann::json::accept(text));
  for (std::size_t read : {1U, 7U, 63U, 64U, 65U, 4096U, 65536U}) {
    ValueEnd end;
    std::size_t at = 0;
    for (; at + read < text.size(); at += read) {
      end.feed(std::string_view(text).substr(at, read));
      ASSERT_FALSE(end.value_complete()) << "reads of " << read << ", at " << at;
    }
    end.feed(std::string_view(text).substr(at));
    EXPECT_TRUE(end.value_complete()) << "reads of " << read;
  }
}

}  // namespace
