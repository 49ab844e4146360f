// Child processes, for kib's own checks of what a host starts: built once above the system
// unit's single attempts.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/errc.hpp"
#include "sys/error.hpp"
#include "sys/native.hpp"
#include "sys/system.hpp"

namespace kib::sys {
Result<std::filesystem::path> own_program() {
  native::Located self = native::own_program();
  if (self.error) {
    return Failure{self.error, "cannot find this program's own file: " + self.error.message()};
  }
  return std::move(self.path);
}

Result<std::filesystem::path> find_program(const std::filesystem::path& command) {
  std::vector<std::filesystem::path> candidates;
  if (command.has_parent_path()) {
    candidates.push_back(command);
  } else if (const std::optional<std::string> path = native::get_env("PATH")) {
    std::string_view rest = *path;
    while (!rest.empty()) {
      const std::size_t end = rest.find(native::path_list_separator());
      if (end != 0) {
        candidates.push_back(path_from_utf8(rest.substr(0, end)) / command);
      }
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
  }
  // The first name that is there is the one started, whatever it is.
  for (const std::filesystem::path& candidate : candidates) {
    for (const std::filesystem::path& name : native::program_file_names(candidate)) {
      const native::TypeResult found = native::file_type(name);
      if (found.error || found.type == std::filesystem::file_type::not_found) {
        continue;
      }
      if (found.type == std::filesystem::file_type::regular) {
        return name;
      }
      if (found.type == std::filesystem::file_type::directory) {
        return os_failure(std::make_error_code(std::errc::is_a_directory), "start", name,
                          "it is a folder");
      }
      return os_failure(make_error_code(Errc::kNotRegularFile), "start", name,
                        "it is no regular file (a FIFO or a device)");
    }
  }
  return os_failure(std::make_error_code(std::errc::no_such_file_or_directory), "find", command,
                    command.has_parent_path() ? "no such file" : "it is on no folder of PATH");
}

bool may_execute(const std::filesystem::path& path) noexcept {
  return native::may_execute(path);
}

bool any_execute_right(const std::filesystem::path& path) noexcept {
  return native::any_execute_right(path);
}

bool on_noexec_file_system(const std::filesystem::path& path) noexcept {
  return native::on_noexec_file_system(path);
}

bool adopt_orphans() noexcept {
  return native::adopt_orphans();
}

namespace {

// A child until it is ended: on every path, with what it started.
class RunningChild {
 public:
  explicit RunningChild(native::Child child) : child_(child) {}
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;
  ~RunningChild() { native::end_child(child_); }
  const native::Child& get() const { return child_; }

 private:
  native::Child child_;
};

// One output of the child, read as it comes, up to the cap.
struct Output {
  OwnedStream stream;
  std::string& kept;
  bool& cut;

  // Reads what is there, without waiting (the stream said it had something); false at its end.
  bool take() {
    std::array<char, 65536> buffer{};
    const Result<std::size_t> got = read_some(stream.get(), buffer);
    if (!got || *got == 0) {
      (void)stream.close();
      return false;
    }
    const std::size_t room = kMaxChildOutput - std::min(kept.size(), kMaxChildOutput);
    kept.append(buffer.data(), std::min(*got, room));
    cut = cut || *got > room;
    return true;
  }
};

}  // namespace

Result<ChildRun> run_child(const std::filesystem::path& program, std::span<const std::string> args,
                           std::span<const EnvChange> env, std::string_view input,
                           std::chrono::milliseconds limit, std::chrono::milliseconds close_grace) {
  using std::chrono::milliseconds;
  const auto cannot_start = [&](std::error_code error) {
    return os_failure(error, "start", program);
  };
  native::Pipe in = native::make_pipe();
  if (in.error) {
    return cannot_start(in.error);
  }
  OwnedStream in_read = std::move(in.read);
  OwnedStream in_write = std::move(in.write);
  // The whole input waits in the pipe before the child starts: nothing has to feed it later.
  if (const Result<> wrote = write_all(in_write.get(), input); !wrote) {
    return cannot_start(wrote.code());
  }
  (void)in_write.close();
  native::Pipe out = native::make_pipe();
  if (out.error) {
    return cannot_start(out.error);
  }
  OwnedStream out_read = std::move(out.read);
  OwnedStream out_write = std::move(out.write);
  native::Pipe err = native::make_pipe();
  if (err.error) {
    return cannot_start(err.error);
  }
  OwnedStream err_read = std::move(err.read);
  OwnedStream err_write = std::move(err.write);

  const auto start = native::now();
  const native::Spawned spawned =
      native::spawn(program, args, env, in_read.get(), out_write.get(), err_write.get());
  if (spawned.error) {
    return cannot_start(spawned.error);
  }
  const RunningChild child(spawned.child);
  // Only the child holds the other ends now: they close when it (and what it started) is done.
  (void)in_read.close();
  (void)out_write.close();
  (void)err_write.close();

  ChildRun run;
  std::array<Output, 2> outputs = {Output{std::move(out_read), run.out, run.out_cut},
                                   Output{std::move(err_read), run.err, run.err_cut}};
  std::optional<std::chrono::steady_clock::time_point> exited;
  for (;;) {
    if (native::stop_asked()) {
      return Failure{std::make_error_code(std::errc::interrupted),
                     "cannot finish " + utf8(program) + ": asked to stop"};
    }
    std::array<Stream, 2> open{Stream(-1), Stream(-1)};
    std::size_t open_count = 0;
    for (Output& output : outputs) {
      if (output.stream.is_open()) {
        const Stream stream = output.stream.get();
        if (native::any_input_ready(std::span(&stream, 1), milliseconds(0))) {
          (void)output.take();
        }
      }
      if (output.stream.is_open()) {
        open[open_count++] = output.stream.get();
      }
    }
    const auto now = native::now();
    if (!exited) {
      const native::Waited look = native::look_at_child(child.get());
      if (look.ended) {
        exited = now;
        run.took = now - start;
        run.exit_code = look.exit_code;
      }
    }
    if (exited && open_count == 0) {
      break;
    }
    if (exited && now - *exited >= close_grace) {
      run.held_open = true;
      break;
    }
    if (now - start >= limit) {
      run.timed_out = true;
      run.exit_code.reset();
      run.took = now - start;
      break;
    }
    // Woken by output, or an end's close; a child's exit with its outputs held (or closed
    // before it) is seen within the wait.
    (void)native::any_input_ready(std::span(open.data(), open_count), milliseconds(5));
  }
  return run;
}

}  // namespace kib::sys
