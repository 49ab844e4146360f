// Where an absolute path starts on the simulated machine, for kib's settings, which take only
// absolute homes: a drive on Windows, "/" elsewhere (kRoot + "/u" is absolute on both).
#pragma once

#include <string>

namespace kib_model_tests {

#if defined(_WIN32)
inline const std::string kRoot = "C:";
#else
inline const std::string kRoot;
#endif

}  // namespace kib_model_tests
