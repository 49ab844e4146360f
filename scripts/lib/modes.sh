# shellcheck shell=bash
# Sourced by what lays out a release tree (scripts/package, scripts/lib/plugin.sh).
#
# release_modes DIR [PROGRAMS]: 0755 for folders and for every file under DIR/PROGRAMS (the
# programs; bin by default), 0644 for the rest, whatever the umask.
release_modes() {
  find "$1" -type d -exec chmod 0755 {} +
  find "$1" -type f -exec chmod 0644 {} +
  find "$1/${2:-bin}" -type f -exec chmod 0755 {} +
}
