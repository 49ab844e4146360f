// Where input that nobody closes ends: the structural end-finder and the validator's own answer
// against a strict parser, on every prefix of each text and at every split of that prefix into
// two reads; and the end-finder that the validator hands on, against one that saw every byte.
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

using Validator = kib::json::Validator<kib::json::ChosenKernel, NoRules>;

void commit(Validator& validator, std::string_view bytes) {
  const std::span<char> room = validator.space();
  std::memcpy(room.data(), bytes.data(), bytes.size());  // the texts here are small
  validator.commit(bytes.size());
}

// Whether the validator finds `text` one whole JSON text.
bool validates(std::string_view text) {
  Validator validator;
  commit(validator, text);
  return validator.finish().flaw == kib::json::Flaw::kNone;
}

// Whether the validator, given `text` in two commits split at `split`, says input may end there.
bool may_end_after(std::string_view text, std::size_t split) {
  Validator validator;
  commit(validator, text.substr(0, split));
  commit(validator, text.substr(split));
  return validator.may_end_here();
}

// `text` put in pieces of `piece` bytes, scanned after every `scan_every`-th piece and wherever the
// room runs out, as a reader that puts the scan off to where its input pauses does; the room
// grows half-way, as such a reader's does once the payload shows itself large.
void put_in_pieces(Validator& validator, std::string_view text, std::size_t piece,
                   std::size_t scan_every) {
  for (std::size_t at = 0, count = 1; at < text.size() && !validator.failed();
       at += piece, ++count) {
    if (at >= text.size() / 2) {
      validator.reserve(65536);
    }
    const std::string_view bytes = text.substr(at, piece);
    std::span<char> room = validator.space();
    if (room.size() < bytes.size()) {
      validator.scan();
      if (validator.failed()) {
        return;
      }
      room = validator.space();
    }
    std::memcpy(room.data(), bytes.data(), bytes.size());
    validator.put(bytes.size());
    if (count % scan_every == 0) {
      validator.scan();
    }
  }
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
  // A string that ends in an escaped backslash, its closing quote the only quote of its block
  // and the object's brace in the next: the quote after a backslash is not always escaped, at
  // every place the two can stand against a block's edges.
  for (std::size_t pad = 54; pad <= 66; ++pad) {
    texts.push_back(R"({"a":")" + std::string(pad, 'x') + R"(\\")" + std::string(70, ' ') + "}");
  }
  // An escaped backslash, then an escaped quote, across the edge of a block that lies wholly
  // inside the string: the escape it leaves open reaches the next block, at every place the
  // run can stand.
  for (std::size_t pad = 118; pad <= 130; ++pad) {
    texts.push_back(R"({"a":")" + std::string(pad, 'x') + R"(\\\")" + std::string(70, 'x') +
                    R"("})");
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
        ASSERT_EQ(may_end_after(prefix, split), whole)
            << "the validator after \"" << prefix << "\" read as " << split << " + "
            << size - split;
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

// Where the validator's answer differs from the end-finder's: a text with a bad byte already in
// is judged for good, whatever follows; a text that the end cut short is not, even where the
// scan past the end found it bad.
TEST(ValidatorEnd, MayEndOnlyWhereNoLaterByteChangesTheVerdict) {
  const struct {
    const char* label;
    std::string text;
    bool may_end;
  } cases[] = {
      {"nothing", "", false},
      {"white space only", " \r\n\t ", false},
      {"part of a byte-order mark", "\xEF\xBB", false},
      {"a byte-order mark only", "\xEF\xBB\xBF", false},
      {"a literal cut short", "tru", false},
      {"a number cut after its dot", "1.", false},
      {"a number: whole if input ended here", "12", true},
      {"a \\u escape cut in its digits", R"({"a":"\u00)", false},
      {"a surrogate pair cut after its high half", R"({"a":"\ud83d)", false},
      {"a surrogate pair cut in its low half", R"({"a":"\ud83d\ude)", false},
      {"a UTF-8 sequence cut short", "{\"a\":\"\xE2\x82", false},
      {"a bad escape", R"({"a":"\q)", true},
      {"a bad \\u escape with its digits in", R"({"a":"\u00zz)", true},
      {"a lone low surrogate", R"({"a":"\udc00)", true},
      {"a high surrogate and no escape after it", R"({"a":"\ud83dx)", true},
      {"a high surrogate and no low one after it", R"({"a":"\ud83d\u0041)", true},
      {"a byte no text has there", R"({"a":x)", true},
      {"bad UTF-8", "{\"a\":\"\xFF", true},
      {"text after the value", R"({"a":1} x)", true},
  };
  for (const auto& row : cases) {
    for (std::size_t split = 0; split <= row.text.size(); ++split) {
      EXPECT_EQ(may_end_after(row.text, split), row.may_end) << row.label << " at " << split;
    }
  }
}

// A scan put off is a scan: the same verdict, the same bad byte and the same answer to whether
// input may end as a validator that scanned every read, wherever the scans fall, in texts long
// enough for whole runs of blocks and with a bad byte early or late.
TEST(ValidatorEnd, AScanPutOffJudgesAsOneOnEveryRead) {
  std::vector<std::string> texts = payloads();
  std::string large = R"({"a":")";
  while (large.size() < 20000) {
    large += R"(x\"\\y\n\u00e9 )";
  }
  texts.push_back(large + R"("})");
  texts.push_back(large + "\x01" + R"("})");
  texts.push_back(large + R"("}x)");
  texts.push_back(R"({"a":x)" + large + R"("})");
  for (const std::string& text : texts) {
    Validator committed;
    commit(committed, text);
    const bool may_end = committed.may_end_here();
    const kib::json::Validation want = committed.finish();
    for (const std::size_t piece : {1U, 7U, 64U, 1000U, 5000U}) {
      for (const std::size_t scan_every : {1U, 3U, 1000U}) {
        Validator put_off(8192);
        put_in_pieces(put_off, text, piece, scan_every);
        ASSERT_EQ(put_off.may_end_here(), may_end) << text << " in pieces of " << piece;
        const kib::json::Validation got = put_off.finish();
        ASSERT_EQ(got.flaw, want.flaw) << text << " in pieces of " << piece;
        ASSERT_EQ(got.at, want.at) << text << " in pieces of " << piece;
        ASSERT_EQ(got.top_is_object, want.top_is_object) << text << " in pieces of " << piece;
      }
    }
  }
}

// A validator that stopped on a bad byte hands its end-finder on; fed the rest, that finds the
// end exactly where one that followed the input from its first byte does, whether the bad byte
// came in an early block or a late one, and wherever the reads split.
TEST(ValidatorEnd, HandsOnTheEndFinderWhereverItStopped) {
  std::vector<std::string> texts = {
      R"({"a":x,"b":"}"})",
      R"({"a":1 "b":[2,{"c":"]"}]})",
      R"([1,2,]])",
      R"({"a":"\q","b":{}})",
      "{\"a\":\"\xFF}\",\"b\":[]}",
      R"("a string, then \q and } and ")",
      R"(12 [})",
      R"({"a":1}{"b":2})",
  };
  for (const std::size_t pad : {10U, 30U, 40U, 50U, 63U, 64U, 70U, 130U}) {
    texts.push_back(R"({"a":[")" + std::string(pad, 'x') + "\x01\"],\"b\":{\"c\":\"}\"}}");
    texts.push_back(R"({"a":")" + std::string(pad, 'x') + R"("","b":[}]})");
    // Brackets and quotes before the bad byte in its own block: the scan changed them first.
    texts.push_back(R"({"a":[")" + std::string(pad, 'x') +
                    R"("],"b":[{"c":"d"}, x ,"e":"}"]}    )");
  }
  for (const std::string& text : texts) {
    ASSERT_FALSE(validates(text)) << text;
    for (std::size_t size = 0; size <= text.size(); ++size) {
      const std::string_view prefix = std::string_view(text).substr(0, size);
      ValueEnd followed;
      followed.feed(prefix);
      for (std::size_t split = 0; split <= size; ++split) {
        Validator validator;
        commit(validator, prefix.substr(0, split));
        ValueEnd handed = validator.value_end();
        handed.feed(prefix.substr(split));
        ASSERT_EQ(handed.value_complete(), followed.value_complete())
            << "after \"" << prefix << "\" read as " << split << " + " << size - split;
      }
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
