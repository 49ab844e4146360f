// Whether input is one JSON text (RFC 8259) in valid UTF-8, a byte-order mark before it allowed:
// bytes in through a fixed buffer, looked at a 64-byte block at a time with a kernel's masks
// (json/block_classes.hpp), string contents checked by the masks (control bytes, escapes,
// surrogate pairs, UTF-8), everything else fed to json::Grammar, which tells a rules type of the
// top-level members. Memory stays flat whatever the input's size but for nesting: the grammar
// keeps one bit for each container still open, so 16 Mi `[` take 2 MiB (a run peaks at about
// 3 MiB while that stack grows, against 0.9 MiB for a 16 MiB string). Numbers are checked
// against the grammar only (1e400 is valid).
//
// Calling sequence: space() for room, commit() for what was put there, as often as input comes
// (stop once failed()), then finish() once; rules() then holds what the rules found. A reader
// that puts the work off (to where its input pauses) calls put() instead of commit() and scan()
// when it chooses; failed() then speaks of the bytes scanned. Between commits, may_end_here()
// says whether input that ended now would be judged for good, and value_end() hands the search
// for the value's end on, for input read past a failure.
//
// Error handling: input that is not one JSON text is an answer (failed()), not a failure; nothing
// here touches the system.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "json/block_classes.hpp"
#include "json/grammar.hpp"
#include "json/lexical.hpp"
#include "json/string_tracker.hpp"
#include "json/utf8_carry.hpp"
#include "json/value_end.hpp"

namespace kib::json {

// What is wrong with a text, if anything.
enum class Flaw {
  kNone,
  kNotJson,     // a byte that no JSON text has there
  kNotUtf8,     // a byte that breaks UTF-8, or a sequence the input's end cut short
  kEmpty,       // no value at all (white space and a byte-order mark at most)
  kUnfinished,  // the input ends before its value does
};

struct Validation {
  Flaw flaw = Flaw::kNone;
  std::size_t at = 0;          // for kNotJson and kNotUtf8: the input position of the bad byte
  bool top_is_object = false;  // for kNone: whether the value is an object
};

template <BlockClassifier Kernel, TopLevelRules Rules>
class Validator {
 public:
  // Room for `room` bytes of input at once, 64 KiB unless said. Not zeroed: a page of the buffer
  // is touched only once input reaches it, so a short payload costs the page faults of its own
  // bytes alone. No byte is read before it is written.
  explicit Validator(std::size_t room = kDefaultRoom)
      : capacity_(room + 2 * kPadding),
        buffer_(std::make_unique_for_overwrite<char[]>(capacity_)) {}

  // Room for `room` bytes at once from now on, for a reader that found the payload large; the
  // bytes not yet scanned are kept.
  void reserve(std::size_t room) {
    const std::size_t capacity = room + 2 * kPadding;
    if (capacity <= capacity_) {
      return;
    }
    auto larger = std::make_unique_for_overwrite<char[]>(capacity);
    std::memcpy(larger.get(), buffer_.get() + begin_, end_ - begin_);
    offset_ += begin_;
    end_ -= begin_;
    begin_ = 0;
    buffer_ = std::move(larger);
    capacity_ = capacity;
  }

  // Room for the next bytes of input, after those not scanned yet.
  std::span<char> space() {
    if (begin_ > 0 && scannable_blocks() == 0) {
      // Less than three blocks are left over: moving them is cheaper than a ring's bookkeeping.
      std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
      offset_ += begin_;
      end_ -= begin_;
      begin_ = 0;
    }
    return {buffer_.get() + end_, capacity_ - kPadding - end_};
  }

  void commit(std::size_t count) {
    put(count);
    scan();
  }
  // `count` bytes put in space(), scanned by the next scan() or commit().
  void put(std::size_t count) { end_ += count; }

  // Scans every block that can be scanned now.
  void scan() {
    // A block is scanned once the bytes after it are in: a name or a \u escape near its end is
    // read ahead in place. Long runs are classified a run at a time (the classes set to zero once
    // a scan); a short input, as a small payload is, block by block.
    if (scannable_blocks() >= kRunBlocks) {
      std::array<BasicClasses, kRunBlocks> run;
      while (!failed() && scannable_blocks() >= run.size()) {
        Kernel::basic_run(buffer_.get() + begin_, run.size(), run.data());
        for (std::size_t i = 0; i < run.size() && !failed(); ++i) {
          scan_block(run[i]);
        }
      }
    }
    while (!failed() && scannable_blocks() > 0) {
      scan_block(Kernel::basic(buffer_.get() + begin_));
    }
  }

  bool failed() const { return flaw_ != Flaw::kNone; }

  Validation finish() {
    scan();
    pad_after_end(buffer_.get() + end_, kPadding);
    const std::size_t real_end = end_;
    while (!failed() && begin_ < real_end) {
      scan_block(Kernel::basic(buffer_.get() + begin_));
    }
    // A sequence that the last bytes began and nothing finished: the end is where its next byte
    // was owed, whether or not the end fell on a block's edge.
    if (!failed() && utf8_.open()) {
      flaw_ = Flaw::kNotUtf8;
      error_at_ = offset_ + real_end;
    }
    if (failed()) {
      return {flaw_, error_at_, false};
    }
    if (!grammar_.started()) {
      return {Flaw::kEmpty, 0, false};
    }
    if (strings_.in_string() || !grammar_.complete()) {
      return {Flaw::kUnfinished, 0, false};
    }
    return {Flaw::kNone, 0, grammar_.top_is_object()};
  }

  // Whether the input may end here as far as its text goes: finish() now would find one whole
  // value, or a bad byte already in that no later byte mends. False for no value yet, a value
  // still open, and a UTF-8 sequence or literal cut at the end. Scans what can be scanned, then
  // leaves the validator as it was, at the price of one scan of the bytes left (fewer than three
  // blocks) and a copy of the small state.
  bool may_end_here() {
    scan();
    if (failed()) {
      return true;
    }
    if (offset_ == 0 && only_part_of_byte_order_mark(std::string_view(buffer_.get(), end_))) {
      return false;  // nothing yet, or a byte-order mark cut short
    }
    const std::size_t bytes_in = offset_ + end_;
    const auto saved =
        std::tuple(begin_, strings_, utf8_, low_surrogate_at_, rules_, grammar_, flaw_, error_at_);
    const Validation found = finish();
    std::tie(begin_, strings_, utf8_, low_surrogate_at_, rules_, grammar_, flaw_, error_at_) =
        saved;
    switch (found.flaw) {
      case Flaw::kNone:
        return true;
      case Flaw::kNotJson:
        return found.at < bytes_in && !escape_cut_short(found.at);
      case Flaw::kNotUtf8:
        return found.at < bytes_in;  // else the end itself cut the text short
      case Flaw::kEmpty:
      case Flaw::kUnfinished:
        return false;
    }
    return false;
  }

  // A json::ValueEnd that has seen every byte committed so far: where a text found bad still
  // ends, as if it had been followed from its first byte.
  ValueEnd value_end() const {
    const std::size_t block_start = offset_ + begin_;
    ValueEnd end = failed() ? ValueEnd::taking_over(block_start, failed_block_.value_begun,
                                                    failed_block_.depth, failed_block_.strings)
                            : ValueEnd::taking_over(block_start, grammar_.started(),
                                                    grammar_.depth(), strings_);
    end.feed(std::string_view(buffer_.get() + begin_, end_ - begin_));
    return end;
  }

  // What the rules were told of the top-level members, up to where the validator stopped.
  const Rules& rules() const { return rules_; }

 private:
  // How far past an escaped 'u' the escape check reads: four hex digits, and for a high
  // surrogate a second escape's backslash, 'u' and four digits.
  static constexpr std::size_t kEscapeReadsAhead = 10;
  // How far past a block's last byte its scan may read, exactly.
  static constexpr std::size_t kLookahead =
      std::max<std::size_t>(Rules::kReadsAhead, kEscapeReadsAhead);
  static constexpr std::size_t kPadding = kBlockSize + kLookahead;
  static constexpr std::size_t kDefaultRoom = 65536;

  static constexpr std::uint64_t bit(int i) { return std::uint64_t{1} << i; }

  // How many blocks can be scanned now: those with the bytes after them in.
  std::size_t scannable_blocks() const {
    const std::size_t in = end_ - begin_;
    return in < kBlockSize + kLookahead ? 0 : (in - kLookahead) / kBlockSize;
  }

  // Whether the flaw at input position `at` is a \u escape that the end cut short: the bytes
  // after its 'u' (four hex digits, then for a high surrogate "\u" and a low one) begin a good
  // escape, and the check found it bad only by reading past the input's last byte.
  bool escape_cut_short(std::size_t at) const {
    const std::size_t i = at - offset_;
    if (i == 0 || buffer_[i] != 'u' || buffer_[i - 1] != '\\') {
      return false;
    }
    const char* u = buffer_.get() + i;
    const std::size_t present = end_ - i - 1;
    if (present >= kEscapeReadsAhead) {
      return false;
    }
    const auto hex = [](char c) { return hex_digit(static_cast<unsigned char>(c)) >= 0; };
    if (present < 4) {
      return std::all_of(u + 1, u + 1 + present, hex);
    }
    const int high = hex4(u + 1);
    if (high < 0xD800 || high > 0xDBFF) {
      return false;  // whole, and bad for another reason
    }
    // "\uDXXX" with X from C to F: the low surrogate, as far as it came.
    constexpr std::string_view kLowStart = "\\u";
    for (std::size_t k = 4; k < present; ++k) {
      const char c = u[1 + k];
      const bool fits = k < 6    ? c == kLowStart[k - 4]
                        : k == 6 ? (c == 'd' || c == 'D')
                        : k == 7 ? (c >= 'c' && c <= 'f') || (c >= 'C' && c <= 'F')
                                 : hex(c);
      if (!fits) {
        return false;
      }
    }
    return true;
  }

  // The block at begin_, whose basic classes are `classes`.
  void scan_block(const BasicClasses& classes) {
    const char* block = buffer_.get() + begin_;
    const BlockStart start{strings_, grammar_.started(), grammar_.depth()};
    const auto [escaped, quotes, inside] = strings_.next(classes.quote, classes.backslash);
    const std::uint64_t contents = inside & ~quotes;

    // An escape is good by its classes but for \u, whose digits are looked at one by one.
    const std::uint64_t escapes = escaped & contents;
    std::uint64_t bad_json =
        (classes.control & contents) |
        (escapes & ~(classes.quote | classes.backslash | classes.escape_letter));
    if (const std::uint64_t unicode = escapes & classes.unicode; unicode != 0) {
      bad_json |= bad_unicode_escapes(block, unicode);
    }
    std::uint64_t bad_utf8 = 0;
    if (classes.non_ascii != 0 || utf8_.open()) {
      bad_utf8 = utf8_.bad_bytes(Kernel::utf8(block));
    }
    // The bytes the grammar steps through: all but the contents of strings, up to the first bad
    // byte.
    std::uint64_t outside_strings = ~contents;
    if (offset_ + begin_ == 0 && std::string_view(block, kByteOrderMark.size()) == kByteOrderMark) {
      outside_strings &= ~std::uint64_t{0} << kByteOrderMark.size();  // not the text's
    }

    const std::uint64_t bad = bad_json | bad_utf8;
    const int first_bad = bad != 0 ? std::countr_zero(bad) : kBlockSize;
    if (first_bad < kBlockSize) {
      outside_strings &= bit(first_bad) - 1;
    }
    for (; outside_strings != 0; outside_strings &= outside_strings - 1) {
      const int i = std::countr_zero(outside_strings);
      if (!grammar_.step(block + i, rules_)) {
        fail(Flaw::kNotJson, i, start);
        return;
      }
    }
    if (first_bad < kBlockSize) {
      fail((bad_utf8 >> first_bad & 1) != 0 ? Flaw::kNotUtf8 : Flaw::kNotJson, first_bad, start);
      return;
    }
    begin_ += kBlockSize;
  }

  // Of the \u escapes whose 'u' the bits of `unicode` mark, those without four hex digits, and
  // surrogate escapes that are not a high one followed at once by a low one.
  std::uint64_t bad_unicode_escapes(const char* block, std::uint64_t unicode) {
    std::uint64_t bad = 0;
    for (; unicode != 0; unicode &= unicode - 1) {
      const int i = std::countr_zero(unicode);
      if (!unicode_escape_ok(block + i, offset_ + begin_ + i)) {
        bad |= bit(i);
      }
    }
    return bad;
  }

  // `u` points at the 'u' of a \u escape at input position `at`. Reads up to u[10].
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

  // Where the text stood at a block's first byte, the block's scan having changed it since.
  struct BlockStart {
    StringTracker strings;
    bool value_begun = false;
    std::size_t depth = 0;
  };

  void fail(Flaw flaw, int i, const BlockStart& start) {
    flaw_ = flaw;
    error_at_ = offset_ + begin_ + static_cast<std::size_t>(i);
    failed_block_ = start;
  }

  std::size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;   // the next block to scan
  std::size_t end_ = 0;     // the end of the bytes read
  std::size_t offset_ = 0;  // input position of buffer_[0]

  StringTracker strings_;
  Utf8Carry utf8_;
  std::size_t low_surrogate_at_ = SIZE_MAX;
  Rules rules_;
  Grammar<Rules> grammar_;

  Flaw flaw_ = Flaw::kNone;
  std::size_t error_at_ = 0;
  BlockStart failed_block_;  // once failed: the failed block's start
};

}  // namespace kib::json
