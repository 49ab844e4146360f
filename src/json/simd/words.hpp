// A 64-byte block as eight 64-bit words, eight bytes compared at once without a carry from one
// byte into the next ("SWAR"): what any 64-bit processor has. The primitives the block classes
// are written with once (json/block_classes.cpp); each answer has bit i for byte i.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kib::json::simd::words {

// Every target is little-endian: a word loaded from memory has the block's first byte lowest.
static_assert(std::endian::native == std::endian::little, "words are loaded little-endian");

class Block {
 public:
  static Block load(const char* bytes) {
    Block block;
    std::memcpy(block.w_, bytes, sizeof block.w_);
    return block;
  }

  // Bytes equal to `c`.
  std::uint64_t eq(std::uint8_t c) const {
    return gather([c](std::uint64_t w) { return equal_bytes(w, c); });
  }

  // Bytes equal to any of `C`.
  template <std::uint8_t... C>
  std::uint64_t any_of() const {
    return gather([](std::uint64_t w) { return (equal_bytes(w, C) | ...); });
  }

  // Bytes from `lo` to `hi`, unsigned: the byte minus `lo` is at most hi - lo.
  std::uint64_t between(std::uint8_t lo, std::uint8_t hi) const {
    const std::uint8_t k = hi - lo;
    return gather([lo, k](std::uint64_t w) {
      // Each byte minus lo, borrowing nothing from the next: the low seven bits subtract inside
      // the byte, and the high bit is fixed up after.
      const std::uint64_t l = kOnes * lo;
      const std::uint64_t d = ((w | kHighs) - (l & kLows)) ^ ((w ^ ~l) & kHighs);
      // Above k: for k below 0x80, a high bit or low bits above k; else both.
      const std::uint64_t above = k < 0x80 ? ((d & kLows) + kOnes * (0x7F - k)) | d
                                           : ((d & kLows) + kOnes * (0xFF - k)) & d;
      return ~above & kHighs;
    });
  }

  // Bytes from 0x80 up.
  std::uint64_t high_bit() const {
    return gather([](std::uint64_t w) { return w & kHighs; });
  }

  // Every byte with bit 5 set: folds '[' onto '{' and ']' onto '}', and no other byte onto either.
  Block with_bit5() const {
    Block block;
    for (int i = 0; i < 8; ++i) {
      block.w_[i] = w_[i] | (kOnes * 0x20);
    }
    return block;
  }

 private:
  static constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  static constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  static constexpr std::uint64_t kLows = 0x7F7F7F7F7F7F7F7FULL;

  // The bytes of `w` equal to `c`, each marked by its high bit alone: the zero bytes of w ^ c.
  static std::uint64_t equal_bytes(std::uint64_t w, std::uint8_t c) {
    const std::uint64_t x = w ^ (kOnes * c);
    return ~(((x & kLows) + kLows) | x | kLows);
  }

  // One bit per byte from `test`, which marks a byte with its high bit alone.
  template <typename Test>
  std::uint64_t gather(Test test) const {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) {
      // The eight high bits into the low byte, byte 0's bit first.
      bits |= (((test(w_[i]) >> 7) * 0x0102040810204080ULL) >> 56) << (8 * i);
    }
    return bits;
  }

  std::uint64_t w_[8] = {};
};

}  // namespace kib::json::simd::words
