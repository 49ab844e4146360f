# shellcheck shell=bash
# Sourced by the scripts that lay out the plugin folder (scripts/package, tests/plugin/try-plugin).
#
# plugin_tree DIR LINUX_X86_64 LINUX_AARCH64 MACOS KIB_EXE KIB_HOOK_EXE: the plugin folder in DIR
# from the tree's plugin/, its manifest and the given programs (in libexec/: nothing of kib's is
# in bin/, whose files a host puts on the agent's PATH), an empty one left out; release modes (0755
# for folders and programs, 0644 for the rest) whatever the umask.
# shellcheck source=scripts/lib/modes.sh
source "$(dirname "${BASH_SOURCE[0]}")/modes.sh"
# manifest: the plugin's .claude-plugin/plugin.json, with kib's version.
manifest() {
  local version
  version=$(sed -n 's/^project(kib VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
  cat <<JSON
{
  "name": "zem",
  "version": "$version",
  "description": "Offers the ZEM plugin's first-run primer to the assistant once per version, before its first tool use.",
  "author": { "name": "the kib authors" },
  "license": "MIT"
}
JSON
}
plugin_tree() {
  local dir=$1
  mkdir -p "$dir/libexec" "$dir/hooks" "$dir/docs" "$dir/.claude-plugin"
  cp "$root/plugin/hooks/hooks.json" "$dir/hooks/"
  cp "$root/plugin/libexec/kib-hook" "$dir/libexec/"
  manifest >"$dir/.claude-plugin/plugin.json"
  cp "$root/README.md" "$root/CHANGELOG.md" "$root/LICENSE" "$dir/"
  cp "$root"/docs/* "$dir/docs/"
  local slot
  for slot in "linux-x86_64/kib:$2" "linux-aarch64/kib:$3" "macos-universal/kib:$4" \
    "kib.exe:$5" "kib-hook.exe:$6"; do
    if [[ -n ${slot#*:} ]]; then
      mkdir -p "$(dirname "$dir/libexec/${slot%%:*}")"
      cp "${slot#*:}" "$dir/libexec/${slot%%:*}"
    fi
  done
  release_modes "$dir" libexec
}
