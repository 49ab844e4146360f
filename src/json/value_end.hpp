// Where input that nobody closes ends: after one whole top-level JSON value. Found from structure
// alone (strings, escapes and brackets, 64 bytes a step through the block kernels), without
// checking the grammar: whether the text is valid is the validator's question, this one's only
// whether the input may end here.
//
// The value is whole once its closing bracket, or a top-level string's closing quote, has come;
// any other first byte (a number, a literal or no JSON at all) is a value whole at once, since
// input that ended there would be complete as far as it goes. Leading white space and a UTF-8
// byte-order mark are not the value; a bracket or quote inside a string is not structure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/block_classes.hpp"
#include "json/string_tracker.hpp"

namespace kib::json {

class ValueEnd {
 public:
  ValueEnd() = default;

  // A ValueEnd that takes over at input position `offset`, a block's edge, from a reader that
  // followed the text that far and found it valid: whether a value has begun, how many
  // containers are open, and the strings as that reader's tracker followed them.
  static ValueEnd taking_over(std::size_t offset, bool value_begun, std::size_t depth,
                              const StringTracker& strings);

  // The next bytes of input, in order, in pieces of any size.
  void feed(std::string_view bytes);

  // Whether the bytes fed so far hold a whole top-level value (whatever may follow it).
  bool value_complete() const;

 private:
  enum class Phase { kBefore, kContainer, kString, kComplete };

  // Scans `count` whole blocks at `blocks` (up to the value's end), whose string classes are
  // `marks`; one block, `block`.
  void scan_blocks(const char* blocks, const StringClasses* marks, std::size_t count);
  void scan_block(const char* block, const StringClasses& marks);
  // From block `from` of `marks`, inside a string: passes over the blocks whose every quote
  // follows a lone backslash (they stay inside it), carrying their escape on in `strings`;
  // returns the first block not passed.
  std::size_t pass_string(const StringClasses* marks, std::size_t from, std::size_t count,
                          StringTracker& strings) const;
  // The brackets of `block` at the bytes `outside` strings, in the value's container.
  void follow_brackets(const char* block, std::uint64_t outside);
  // From byte `from` of `block`, in kBefore: where the value starts, or kBlockSize.
  int start_value(const char* block, int from);

  Phase phase_ = Phase::kBefore;
  std::size_t depth_ = 0;  // open brackets of the value, outside strings
  StringTracker strings_;
  // The backslashes of the last block scanned; all ones before any, so that a quote at the next
  // block's first two bytes is looked at with the escape arithmetic.
  std::uint64_t previous_backslash_ = ~std::uint64_t{0};
  std::size_t offset_ = 0;  // input position of the next block
  std::array<char, kBlockSize> pending_{};
  std::size_t pending_size_ = 0;
};

}  // namespace kib::json
