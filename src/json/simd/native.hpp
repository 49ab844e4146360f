// The one place that picks the vector instructions the target is built for: every processor of
// the target has them, so the choice is made at compile time. NativeBlock is a 64-byte block of
// those primitives; a target without any gets the portable words.
#pragma once

#if defined(__SSE2__)
#include "json/simd/sse2.hpp"
namespace kib::json::simd {
using NativeBlock = sse2::Block;
inline constexpr const char* kNativeName = "SSE2";
}  // namespace kib::json::simd
#elif defined(__aarch64__) || defined(_M_ARM64)
#include "json/simd/neon.hpp"
namespace kib::json::simd {
using NativeBlock = neon::Block;
inline constexpr const char* kNativeName = "NEON";
}  // namespace kib::json::simd
#else
#include "json/simd/words.hpp"
namespace kib::json::simd {
using NativeBlock = words::Block;
inline constexpr const char* kNativeName = "portable";
}  // namespace kib::json::simd
#endif
