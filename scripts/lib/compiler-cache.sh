# Sourced by the scripts that build. compiler_cache_start sends every compile of a tree configured
# after it through Debian's ccache, whose cache lives outside the clone (~/.cache/kib/ccache, or
# KIB_CCACHE_DIR), so that a later build, in this clone or in another at another path, compiles
# only what changed. The Release, sanitizer, fuzz, Windows and arm64 trees use it; the macOS
# builds have Zig's own cache (~/.cache/zig). KIB_CCACHE=0 leaves it out: the reproducibility
# check's second build compiles everything anew, or it would prove less.
#
# ccache gives the bytes the compiler gives. Paths under the clone are hashed relative to it
# (base_dir), and no build here writes the folder it ran in into an object (the release maps the
# clone's and the build folder's paths away; the sanitizer and fuzz trees' debug information may
# name the clone that first compiled a file, which only a stack trace reads).
compiler_cache_start() {
  if [[ ${KIB_CCACHE:-1} == 0 ]]; then
    export CCACHE_DISABLE=1  # a tree configured with the launcher compiles without the cache
    return
  fi
  "$root/scripts/bootstrap" ccache
  export CCACHE_DIR="${KIB_CCACHE_DIR:-$HOME/.cache/kib/ccache}"
  export CCACHE_BASEDIR="$root"
  export CCACHE_NOHASHDIR=1
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-6G}"
  # Read by CMake when it configures a tree for the first time.
  export CMAKE_C_COMPILER_LAUNCHER=ccache
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache
  mkdir -p "$CCACHE_DIR"
}
