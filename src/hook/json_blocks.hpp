// Byte classes of 64-byte blocks of JSON text, as bit masks (bit i stands for byte i), and the
// bit arithmetic that turns them into string and escape structure. This is what lets the
// payload scanner look at 64 bytes per step however dense the quotes and escapes are.
//
// Kernels give the same masks: a portable one that looks at eight bytes at a time in a 64-bit
// word, an SSE2 one (always present on x86-64) and a NEON one (always present on arm64) that look
// at 16. FastestKernel is the best the target has, chosen at compile time; the portable one is
// always built, so that tests can compare the two.
#pragma once

#include <concepts>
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

// What finding the end of a JSON value needs: strings and the brackets outside them.
struct StructuralClasses {
  std::uint64_t quote = 0;      // '"'
  std::uint64_t backslash = 0;  // '\\'
  std::uint64_t opening = 0;    // '{' and '['
  std::uint64_t closing = 0;    // '}' and ']'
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

// A kernel classifies a block in the three ways above: static, stateless, reading exactly the
// kBlockSize bytes at `block` (no alignment needed), bit i of each mask standing for byte i. Two
// kernels must agree on every block; the scanner is written once over any of them.
template <typename K>
concept BlockClassifier = requires(const char* block) {
  { K::basic(block) } -> std::same_as<BasicClasses>;
  { K::utf8(block) } -> std::same_as<Utf8Classes>;
  { K::structure(block) } -> std::same_as<StructuralClasses>;
};

// The instruction sets a kernel is written for.
enum class Isa { kWords, kSse2, kNeon };

constexpr const char* isa_name(Isa isa) {
  return isa == Isa::kSse2 ? "SSE2" : isa == Isa::kNeon ? "NEON" : "portable";
}

// One kernel per instruction set. The classes are written once (json_blocks.cpp) over each
// instruction set's few primitives (hook/simd/: equal to, between, high bit), and a kernel is
// built where its instructions are.
template <Isa I>
struct Kernel {
  static constexpr const char* kName = isa_name(I);
  static BasicClasses basic(const char* block);
  static Utf8Classes utf8(const char* block);
  static StructuralClasses structure(const char* block);
};

using PortableKernel = Kernel<Isa::kWords>;
#if defined(__SSE2__)
using FastestKernel = Kernel<Isa::kSse2>;
#elif defined(__aarch64__) || defined(_M_ARM64)
using FastestKernel = Kernel<Isa::kNeon>;
#else
using FastestKernel = PortableKernel;
#endif

static_assert(BlockClassifier<PortableKernel> && BlockClassifier<FastestKernel>);

// UTF-8 checked block by block: a sequence may start in one block and end in the next, so what
// a block's last bytes still need is carried to the next one here.
class Utf8Carry {
 public:
  // True when the next block must be checked even if it holds no byte beyond ASCII: a sequence
  // that the last block began is still open.
  bool open() const { return need_ != 0; }

  // The bytes of a block (given its classes) that break UTF-8 as RFC 3629 has it: a lead byte
  // not followed by exactly its continuation bytes, a continuation byte without a lead, C0, C1
  // and F5-FF, overlong forms, surrogates and code points beyond U+10FFFF. Must see every block
  // after one for which open() was true.
  std::uint64_t bad_bytes(const Utf8Classes& u);

 private:
  std::uint64_t need_ = 0;  // continuation bytes owed to the next block's first three
  std::uint64_t second_after_e0_ = 0;
  std::uint64_t second_after_ed_ = 0;
  std::uint64_t second_after_f0_ = 0;
  std::uint64_t second_after_f4_ = 0;
};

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
    out.inside = prefix_xor(out.quotes) ^ in_string_;
    in_string_ = 0 - (out.inside >> 63);
    return out;
  }
  // Whether a string is open after the blocks so far.
  bool in_string() const { return in_string_ != 0; }

 private:
  std::uint64_t escape_carry_ = 0;
  std::uint64_t in_string_ = 0;  // all ones while a string is open across blocks
};

}  // namespace kib::hook::blocks
