# shellcheck shell=bash
# Sourced by the scripts that lay out the plugin folder (scripts/package, tests/plugin/try-plugin).
#
# plugin_tree DIR LINUX_X86_64 LINUX_AARCH64 MACOS KIB_EXE KIB_HOOK_EXE: the plugin folder in DIR
# from the tree's plugin/ and the given programs, an empty one left out; release modes (0755
# for folders and programs, 0644 for the rest) whatever the umask.
# shellcheck source=scripts/lib/modes.sh
source "$(dirname "${BASH_SOURCE[0]}")/modes.sh"
plugin_tree() {
  local dir=$1
  mkdir -p "$dir/bin" "$dir/hooks" "$dir/docs"
  cp "$root/plugin/hooks/hooks.json" "$dir/hooks/"
  cp "$root/plugin/bin/kib-hook" "$dir/bin/"
  cp "$root/README.md" "$root/CHANGELOG.md" "$root/LICENSE" "$dir/"
  cp "$root"/docs/* "$dir/docs/"
  local slot
  for slot in "linux-x86_64/kib:$2" "linux-aarch64/kib:$3" "macos-universal/kib:$4" \
    "kib.exe:$5" "kib-hook.exe:$6"; do
    if [[ -n ${slot#*:} ]]; then
      mkdir -p "$(dirname "$dir/bin/${slot%%:*}")"
      cp "${slot#*:}" "$dir/bin/${slot%%:*}"
    fi
  done
  release_modes "$dir"
}
