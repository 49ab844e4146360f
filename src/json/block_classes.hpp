// Byte classes of 64-byte blocks of JSON text, as bit masks (bit i stands for byte i): what lets
// the scanners look at 64 bytes per step however dense the quotes and escapes are.
//
// Kernels give the same masks: a portable one that looks at eight bytes at a time in a 64-bit
// word, the target's vector one (SSE2 on x86-64, NEON on arm64) that looks at 16, and on x86-64
// an AVX2 one that looks at 32. FastestKernel is the best every processor of the target has,
// chosen at compile time; ChosenKernel is the best this processor has, chosen at run time for
// runs of whole blocks. The portable one is always built, so that tests can compare them all.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>

namespace kib::json {

inline constexpr int kBlockSize = 64;

// What every block needs.
struct BasicClasses {
  std::uint64_t quote = 0;      // '"'
  std::uint64_t backslash = 0;  // '\\'
  std::uint64_t control = 0;    // 0x00-0x1F: never allowed raw inside a string
  std::uint64_t non_ascii = 0;  // 0x80-0xFF
  // What may follow a backslash in a string besides a quote and a backslash: / b f n r t, and u,
  // which is also in `unicode` (its four hex digits are looked at on their own).
  std::uint64_t escape_letter = 0;
  std::uint64_t unicode = 0;  // 'u'
};

// What following strings needs, and with them what finding the end of a JSON value needs first.
struct StringClasses {
  std::uint64_t quote = 0;      // '"'
  std::uint64_t backslash = 0;  // '\\'
};

// The brackets, which are the value's structure outside strings: asked for only where a block
// has bytes outside strings, since most blocks of a large payload lie inside one.
struct BracketClasses {
  std::uint64_t opening = 0;  // '{' and '['
  std::uint64_t closing = 0;  // '}' and ']'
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

// A kernel classifies a block in the four ways above: static, stateless, reading exactly the
// kBlockSize bytes at `block` (no alignment needed), bit i of each mask standing for byte i; and
// the two classes every block needs for `count` whole blocks in a row at `blocks`, into `out`
// (one call a run, so that a kernel chosen at run time costs one call for many blocks). Two
// kernels must agree on every block; the scanners are written once over any of them.
template <typename K>
concept BlockClassifier = requires(const char* block, std::size_t count, BasicClasses* basic,
                                   StringClasses* strings) {
  { K::basic(block) } -> std::same_as<BasicClasses>;
  { K::utf8(block) } -> std::same_as<Utf8Classes>;
  { K::strings(block) } -> std::same_as<StringClasses>;
  { K::brackets(block) } -> std::same_as<BracketClasses>;
  K::basic_run(block, count, basic);
  K::strings_run(block, count, strings);
};

// The instruction sets a kernel is written for: the portable words any 64-bit processor has,
// the vector instructions every processor of the target has (json/simd/native.hpp names them:
// SSE2 on x86-64, NEON on arm64; the words again where there are none), and AVX2, which only some
// x86-64 processors have (built for x86-64 alone).
enum class Isa { kPortable, kNative, kAvx2 };

// One kernel per instruction set. The classes are written once (block_classes_generic.hpp) over
// each instruction set's few primitives (json/simd/: equal to, between, high bit).
template <Isa I>
struct Kernel {
  static const char* const kName;  // "portable", "SSE2", "NEON", "AVX2"
  static BasicClasses basic(const char* block);
  static Utf8Classes utf8(const char* block);
  static StringClasses strings(const char* block);
  static BracketClasses brackets(const char* block);
  static void basic_run(const char* blocks, std::size_t count, BasicClasses* out);
  static void strings_run(const char* blocks, std::size_t count, StringClasses* out);
};

using PortableKernel = Kernel<Isa::kPortable>;
using FastestKernel = Kernel<Isa::kNative>;

#if defined(__x86_64__) || defined(_M_X64)
using Avx2Kernel = Kernel<Isa::kAvx2>;
#endif

// What runs of whole blocks are classified with in this process: AVX2 where this processor and
// its system have it, else FastestKernel's; looked up once, on the first call.
struct RunKernel {
  const char* name;
  void (*basic_run)(const char* blocks, std::size_t count, BasicClasses* out);
  void (*strings_run)(const char* blocks, std::size_t count, StringClasses* out);
};
const RunKernel& chosen_run_kernel();

// FastestKernel, but for runs of whole blocks, which take the kernel chosen at run time: what
// every scanner of a payload uses. The choice costs nothing to a call whose blocks are few
// enough to be classified one by one.
struct ChosenKernel : FastestKernel {
  static void basic_run(const char* blocks, std::size_t count, BasicClasses* out) {
    chosen_run_kernel().basic_run(blocks, count, out);
  }
  static void strings_run(const char* blocks, std::size_t count, StringClasses* out) {
    chosen_run_kernel().strings_run(blocks, count, out);
  }
};

// The longest run a scanner hands a kernel at once, and the shortest it hands ChosenKernel: 4 KiB,
// so that a payload of a few KiB never asks the processor what it has.
inline constexpr std::size_t kRunBlocks = 64;

static_assert(BlockClassifier<PortableKernel> && BlockClassifier<FastestKernel> &&
              BlockClassifier<ChosenKernel>);

}  // namespace kib::json
