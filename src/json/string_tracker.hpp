// Strings and escapes of JSON text followed a 64-byte block at a time, from the block's quotes
// and backslashes: the bit arithmetic that lets a scanner skip string contents whole. The
// technique (masks of quotes and backslashes, the bytes escaped found by a carry through each run
// of backslashes, the inside of strings as a prefix XOR of the quotes) is Geoff Langdale's and
// Daniel Lemire's, from simdjson ("Parsing Gigabytes of JSON per Second", The VLDB Journal 28,
// 2019); it is written anew here.
#pragma once

#include <bit>
#include <cstdint>

namespace kib::json {

// The bits at even and at odd positions of a mask.
inline constexpr std::uint64_t kEvenPositions = 0x5555555555555555ULL;
inline constexpr std::uint64_t kOddPositions = ~kEvenPositions;

// Bit i of the result is the XOR of bits 0..i of `bits`: with the unescaped quotes as `bits`,
// it marks every byte from an opening quote up to (not including) its closing quote.
inline std::uint64_t prefix_xor(std::uint64_t bits) {
  bits ^= bits << 1;
  bits ^= bits << 2;
  bits ^= bits << 4;
  bits ^= bits << 8;
  bits ^= bits << 16;
  bits ^= bits << 32;
  return bits;
}

// Whether the block's last backslash escapes the next block's first byte: whether the run that
// ends the block is odd in length, counted from the first backslash that is not itself escaped.
// `carry` (whether the block's first byte is escaped) matters only to a block of backslashes
// alone, so that a scanner's chain from block to block waits on one select, not on a count.
inline std::uint64_t escape_after(std::uint64_t backslash, std::uint64_t carry) {
  const auto own = static_cast<std::uint64_t>(std::countl_one(backslash) % 2);
  return backslash == ~std::uint64_t{0} ? carry : own;
}

// The bytes that a backslash escapes, given the block's backslashes. `carry` is 1 when the
// first byte of this block is escaped by a backslash that ended the previous block, and is set
// for the next block. Escaped backslashes inside a run may or may not be marked: only what
// follows a run matters to the caller. Inline, since a scanner calls it for most blocks.
inline std::uint64_t escaped_bytes(std::uint64_t backslash, std::uint64_t& carry) {
  // A backslash escaped from the previous block escapes nothing itself.
  const std::uint64_t escapers = backslash & ~carry;
  // In a run of backslashes every other one, counted from the run's first, escapes the next
  // byte; the byte after the run is escaped exactly when the run is odd in length. Adding a
  // run's first bit to the run carries one bit to just past its end, so the parity of that
  // position against the parity of the start tells the run's length.
  const std::uint64_t starts = escapers & ~(escapers << 1);
  const std::uint64_t after_even_starts = (escapers + (starts & kEvenPositions)) & ~escapers;
  const std::uint64_t after_odd_starts = (escapers + (starts & kOddPositions)) & ~escapers;
  const std::uint64_t escaped =
      (after_even_starts & kOddPositions) | (after_odd_starts & kEvenPositions) | carry;
  carry = escape_after(backslash, carry);
  return escaped;
}

// The bytes right after a backslash that follows another byte, given the block's backslashes and
// the previous block's (all ones where unknown). Such a backslash begins its run, so it escapes
// the next byte whatever came before: a quote there never opens or closes a string, as the \" of
// source code in a payload does not.
inline std::uint64_t after_lone_backslash(std::uint64_t backslash, std::uint64_t previous) {
  return (backslash << 1 | previous >> 63) & ~(backslash << 2 | previous >> 62);
}

// Strings followed block by block: which quotes open or close a string, which bytes lie inside
// one, and which a backslash escapes, carrying a string or an escape that a block leaves open to
// the next.
class StringTracker {
 public:
  struct Strings {
    std::uint64_t escaped = 0;  // as escaped_bytes() marks them
    std::uint64_t quotes = 0;   // quotes that open or close a string
    std::uint64_t inside = 0;   // from each opening quote up to (not including) its closing one
  };
  // The next block's strings, given its quotes and backslashes.
  Strings next(std::uint64_t quote, std::uint64_t backslash) {
    Strings out;
    if ((backslash | escape_carry_) != 0) {
      out.escaped = escaped_bytes(backslash, escape_carry_);
    }
    out.quotes = quote & ~out.escaped;
    out.inside = in_string_;
    // Most blocks of a long string hold no quote at all: they skip the prefix XOR.
    if (out.quotes != 0) {
      out.inside ^= prefix_xor(out.quotes);
    }
    in_string_ = 0 - (out.inside >> 63);
    return out;
  }
  // Blocks wholly inside the open string, as most blocks of a long string are, passed over by
  // a scanner: only the last escape matters, and `backslash` is the last such block's. A block
  // of backslashes alone carries its escape through, so its mask may stand for none.
  void pass_inside(std::uint64_t backslash) {
    escape_carry_ = escape_after(backslash, escape_carry_);
  }
  // Whether a string is open after the blocks so far.
  bool in_string() const { return in_string_ != 0; }

 private:
  std::uint64_t escape_carry_ = 0;
  std::uint64_t in_string_ = 0;  // all ones while a string is open across blocks
};

}  // namespace kib::json
