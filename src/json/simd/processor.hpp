// What this processor can run beyond what every processor of the target has: asked of the
// processor (and of its system, which must save the wider registers on a switch), never assumed.
#pragma once

namespace kib::json::simd {

#if defined(__x86_64__) || defined(_M_X64)
// Whether AVX2 runs here. Asked once a process by its caller: on glibc, of what the C library
// found at start-up (which GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2 turns off); elsewhere, of the
// processor itself, whose answer in a virtual machine costs about a microsecond a question.
bool has_avx2();
#endif

}  // namespace kib::json::simd
