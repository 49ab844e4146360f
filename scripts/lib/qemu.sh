# Sourced by the scripts that run Linux arm64 programs. qemu_start makes the kernel hand arm64
# programs to qemu-user: a program that starts another (kib, started by a test) reaches qemu only
# through binfmt_misc. It registers Debian's qemu-aarch64 entry there (as root) when it is missing.
qemu_start() {
  "$root/scripts/bootstrap" qemu-user-static
  local binfmt=/proc/sys/fs/binfmt_misc
  if [[ ! -e $binfmt/register ]]; then
    mount -t binfmt_misc binfmt_misc "$binfmt"
  fi
  if [[ ! -e $binfmt/qemu-aarch64 ]]; then
    cat /usr/lib/binfmt.d/qemu-aarch64.conf >"$binfmt/register"
  fi
  if [[ $(head -n 1 "$binfmt/qemu-aarch64") != enabled ]]; then
    echo "${0##*/}: binfmt_misc's qemu-aarch64 entry is disabled" >&2
    exit 1
  fi
}
