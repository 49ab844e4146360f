#include "json/simd/processor.hpp"

#include <cstdint>  // and with it, on glibc, __GLIBC__

#if defined(__x86_64__) || defined(_M_X64)

#if defined(__GLIBC__)
#if defined(__clang__)
// The header is C, and clang's C++ has no _Bool.
#define _Bool bool  // NOLINT(bugprone-reserved-identifier)
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#else
#include <cpuid.h>
#endif

namespace kib::json::simd {

#if defined(__GLIBC__)

bool has_avx2() {
  return CPU_FEATURE_ACTIVE(AVX2);
}

#else

namespace {

// The registers' state the system saves on a switch (XCR0): without the wider registers saved,
// another process would find its values in them.
std::uint64_t saved_state() {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return std::uint64_t{high} << 32 | low;
}

}  // namespace

bool has_avx2() {
  unsigned a = 0;
  unsigned b = 0;
  unsigned c = 0;
  unsigned d = 0;
  constexpr unsigned kOsxsave = 1U << 27;
  constexpr unsigned kAvx = 1U << 28;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & (kOsxsave | kAvx)) != (kOsxsave | kAvx)) {
    return false;
  }
  constexpr std::uint64_t kSseAndAvxState = 0x6;
  if ((saved_state() & kSseAndAvxState) != kSseAndAvxState) {
    return false;
  }
  constexpr unsigned kAvx2 = 1U << 5;
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & kAvx2) != 0;
}

#endif

}  // namespace kib::json::simd

#endif
