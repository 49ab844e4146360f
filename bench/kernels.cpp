// kernels PAYLOAD...: what the JSON engine's parts cost on each payload, in memory, with no
// process start or read around them: the validation a first run does (the kernel a hook call
// uses, the portable one, and nlohmann::json::accept for scale) and the end scan a steady call
// does (json::ValueEnd, and a plain loop over the bytes for scale). Prints one line a payload:
// its size, then the best of many runs of each, in milliseconds. Built and run by bench/run;
// GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2 makes the hook's kernel SSE2.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "hook/payload_verdict.hpp"
#include "json/block_classes.hpp"
#include "json/value_end.hpp"

namespace {

// The best of `runs` timings of `work`, in milliseconds; `work` returns whether it found the
// payload whole, so that no run can be optimised away or measure the wrong path.
template <class Work>
double best_ms(int runs, Work work) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const bool whole = work();
    const auto took = std::chrono::steady_clock::now() - start;
    if (!whole) {
      std::fprintf(stderr, "kernels: a run did not find the payload whole\n");
      std::exit(1);
    }
    best = std::min(best, std::chrono::duration<double, std::milli>(took).count());
  }
  return best;
}

// Where the value ends, found one byte at a time: strings, escapes and brackets.
bool plain_end(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ']') && --depth == 0) {
      return true;
    }
  }
  return false;
}

// The end scan as a steady call feeds it: 64 KiB a read.
bool value_end(std::string_view text) {
  kib::json::ValueEnd end;
  for (std::size_t at = 0; at < text.size(); at += 65536) {
    end.feed(text.substr(at, 65536));
  }
  return end.value_complete();
}

bool validates(std::string_view text, kib::hook::BlockKernel kernel) {
  return kib::hook::judge_payload(text, kernel).kind != kib::hook::PayloadKind::kUnreadable;
}

}  // namespace

int main(int argc, char** argv) {
  std::printf(
      "# payload bytes, then ms: validation %s, portable, nlohmann::json::accept; end scan "
      "%s, a plain loop\n",
      kib::json::chosen_run_kernel().name, kib::json::chosen_run_kernel().name);
  for (int i = 1; i < argc; ++i) {
    std::ifstream file(argv[i], std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const int runs = text.size() > (std::size_t{4} << 20) ? 10 : 50;
    using kib::hook::BlockKernel;
    std::printf("%zu %.3f %.3f %.3f %.3f %.3f\n", text.size(),
                best_ms(runs, [&] { return validates(text, BlockKernel::kFastest); }),
                best_ms(runs, [&] { return validates(text, BlockKernel::kPortable); }),
                best_ms(runs, [&] { return nlohmann::json::accept(text); }),
                best_ms(runs, [&] { return value_end(text); }),
                best_ms(runs, [&] { return plain_end(text); }));
  }
  return 0;
}
