# shellcheck shell=bash
# Sourced by scripts/lint and scripts/format. cxx_sources: every C++ and C source of the tree,
# one a line, as .clang-format lays them out.
cxx_sources() {
  git -C "$root" ls-files '*.cpp' '*.hpp' '*.c'
}
