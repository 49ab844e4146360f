// Child processes, for kib's own checks of what a host starts: built once above the system
// unit's single attempts.
#include <string>

#include "sys/error.hpp"
#include "sys/native.hpp"
#include "sys/system.hpp"

namespace kib::sys {
namespace {

constexpr std::size_t kMaxOutputBytes = std::size_t{1024} * 1024;

// A file of `scratch` that a child writes one of its outputs to.
Result<OwnedStream> output_file(const std::filesystem::path& path) {
  const native::Opened opened = native::create_new(path);
  if (opened.error) {
    return os_failure(opened.error, "create", path);
  }
  return OwnedStream(opened.stream);
}

std::string written_to(const std::filesystem::path& path) {
  Result<std::optional<std::string>> file = read_small_file(path, kMaxOutputBytes);
  return file && *file ? std::move(**file) : std::string();
}

}  // namespace

Result<std::filesystem::path> own_program() {
  native::Located self = native::own_program();
  if (self.error) {
    return Failure{self.error, "cannot find this program's own file: " + self.error.message()};
  }
  return std::move(self.path);
}

bool may_execute(const std::filesystem::path& path) noexcept {
  return native::may_execute(path);
}

bool on_noexec_file_system(const std::filesystem::path& path) noexcept {
  return native::on_noexec_file_system(path);
}

Result<ChildRun> run_child(const std::filesystem::path& program, std::span<const std::string> args,
                           std::span<const EnvChange> env, std::string_view input,
                           std::chrono::milliseconds limit, const std::filesystem::path& scratch) {
  const native::Pipe pipe = native::make_pipe();
  if (pipe.error) {
    return os_failure(pipe.error, "start", program);
  }
  OwnedStream read_end(pipe.read);
  OwnedStream write_end(pipe.write);
  // The whole input waits in the pipe before the child starts: nothing has to feed it later.
  if (const Result<> wrote = write_all(write_end.get(), input); !wrote) {
    return os_failure(wrote.code(), "start", program);
  }
  (void)write_end.close();
  const std::filesystem::path out_path = scratch / "out";
  const std::filesystem::path err_path = scratch / "err";
  std::error_code ignored;
  std::filesystem::remove(out_path, ignored);
  std::filesystem::remove(err_path, ignored);
  Result<OwnedStream> out = output_file(out_path);
  if (!out) {
    return std::move(out).failure();
  }
  Result<OwnedStream> err = output_file(err_path);
  if (!err) {
    return std::move(err).failure();
  }

  const auto start = native::now();
  const native::Spawned spawned =
      native::spawn(program, args, env, read_end.get(), out->get(), err->get());
  if (spawned.error) {
    return os_failure(spawned.error, "start", program);
  }
  (void)read_end.close();
  (void)out->close();
  (void)err->close();
  ChildRun run;
  native::Waited waited = native::wait_child(spawned.child, limit);
  if (!waited.ended) {
    run.timed_out = true;
    native::kill_child(spawned.child);
    while (!waited.ended) {
      waited = native::wait_child(spawned.child, std::chrono::milliseconds(1000));
    }
  }
  run.took = native::now() - start;
  run.exit_code = run.timed_out ? std::nullopt : waited.exit_code;
  run.out = written_to(out_path);
  run.err = written_to(err_path);
  return run;
}

}  // namespace kib::sys
