// Byte classes of 64-byte blocks of JSON text, as bit masks (bit i stands for byte i), and the
// bit arithmetic that turns them into string and escape structure. This is what lets the
// payload scanner look at 64 bytes per step however dense the quotes and escapes are.
//
// Two kernels give the same masks: a portable one that looks at eight bytes at a time in a
// 64-bit word and an SSE2 one (always present on x86-64) that looks at 16. FastestKernel is the
// best the target has; both are visible so that tests can compare them.
#pragma once

#include <cstdint>

namespace kib::hook::blocks {

inline constexpr int kBlockSize = 64;

// What every block needs.
struct BasicClasses {
  std::uint64_t quote = 0;      // '"'
  std::uint64_t backslash = 0;  // '\\'
  std::uint64_t control = 0;    // 0x00-0x1F: never allowed raw inside a string
  std::uint64_t non_ascii = 0;  // 0x80-0xFF
};

// What a block with non-ASCII bytes needs to be checked as UTF-8 (RFC 3629).
struct Utf8Classes {
  std::uint64_t cont_80_8f = 0;  // continuation bytes, split by the ranges that
  std::uint64_t cont_90_9f = 0;  // E0, ED, F0 and F4 allow as their second byte
  std::uint64_t cont_a0_bf = 0;
  std::uint64_t lead2 = 0;  // C2-DF
  std::uint64_t lead3 = 0;  // E0-EF
  std::uint64_t lead4 = 0;  // F0-F4
  std::uint64_t e0 = 0;
  std::uint64_t ed = 0;
  std::uint64_t f0 = 0;
  std::uint64_t f4 = 0;
  std::uint64_t never = 0;  // C0, C1, F5-FF: in no valid sequence
};

// Each kernel classifies a block in the two ways above.
struct PortableKernel {
  static BasicClasses basic(const char* block);
  static Utf8Classes utf8(const char* block);
};

#if defined(__SSE2__)
struct Sse2Kernel {
  static BasicClasses basic(const char* block);
  static Utf8Classes utf8(const char* block);
};
using FastestKernel = Sse2Kernel;
#else
using FastestKernel = PortableKernel;
#endif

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

// The bytes that a backslash escapes, given the block's backslashes. `carry` is 1 when the
// first byte of this block is escaped by a backslash that ended the previous block, and is set
// for the next block. Escaped backslashes inside a run may or may not be marked: only what
// follows a run matters to the caller.
std::uint64_t escaped_bytes(std::uint64_t backslash, std::uint64_t& carry);

}  // namespace kib::hook::blocks
