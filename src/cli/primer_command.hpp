// `kib primer status|show|reset`: the first-run primer for people, not for hosts.
//
//   status  the home in use; the call log when KIB_LOG asks for one, or why a call would write
//           no line there, and the calls that wrote none for a held lock; the current version;
//           the recorded version (or none); and whether the next top-level hook call will offer
//           the primer, and why not: what the hook would find (KIB_ECHO_COMMUNE, the record, the
//           home and its lock file), tried without leaving anything behind
//   show    the primer text as the assistant receives it, as plain text
//   reset   forgets the record under the lock, so the next top-level call offers the primer
//           again; succeeds when nothing is recorded, fails when the home is not a directory
//   --help  the usage, as `kib --help`
//
// Exit statuses: 0 on success, and for status whenever it can tell what it found (a record that
// cannot be read is reported as such); 1 with a one-line reason on standard error when it fails
// (no home, a record reset cannot remove, such as a folder in its place, another call holding
// the lock too long, output that cannot be written); 64 for a usage error.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "sys/system.hpp"

namespace kib::cli {

// What `status` says of the home in one line: "<home>: recorded version <v>; the next top-level
// call offers the primer: <yes, or no and why>", or why there is no home; and whether no call
// can ever record the primer there as things stand (no home, or one a claim fails in for good:
// another user's folder after `sudo -E`, a read-only file system), while it is not recorded.
// Throws only for want of memory.
struct HomeState {
  std::string line;
  bool blocked = false;
};
HomeState home_state(std::string_view built_in_version);

// `args` are the words after "primer".
int run_primer_command(std::span<const std::string_view> args, std::string_view built_in_version,
                       sys::Stream out, sys::Stream err) noexcept;

}  // namespace kib::cli
