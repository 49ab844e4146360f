// The system seam over the simulated machine: each single attempt is one step of the calling
// call, taken when the schedule gives it its turn, with the effects and failures a POSIX kernel
// has (and, where the simulation says so, a move through an open file as Windows has). A call
// that has died does nothing more: every attempt fails.
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "model/simulation.hpp"
#include "sys/errc.hpp"
#include "sys/native.hpp"

namespace kib::sys::native {
namespace {

using model::Handle;
using model::Node;
using model::Simulation;
using Visibility = model::Simulation::Visibility;

// The handles of the standard streams; a simulated file's handle is larger.
constexpr std::intptr_t kFirstFile = 1000;

Simulation& simulation() {
  return Simulation::current();
}

// The calling call's open file `stream`, or nothing when it has none by that number or has died.
Handle* handle_of(Stream stream) {
  return simulation().alive() ? simulation().handle(stream.native()) : nullptr;
}

std::error_code failure(std::errc code) {
  return std::make_error_code(code);
}

std::error_code failure(Errc code) {
  return make_error_code(code);
}

// The simulation allocates where the system would not: a test that runs out of memory ends
// there, as an attempt may not throw.
template <class Attempt>
auto guarded(Attempt attempt) noexcept -> decltype(attempt()) {
  try {
    return attempt();
  } catch (...) {
    std::abort();
  }
}

// A dead call's attempts all fail so.
std::error_code dead() {
  return failure(std::errc::io_error);
}

// One step of the calling call: the failure it gives instead of happening (the call has died, or
// the step is the one a sweep fails), or none.
std::error_code take(std::string_view what, const std::string& path, Visibility visibility,
                     const Node* lock = nullptr) {
  const Simulation::Turn turn = simulation().step(what, path, visibility, lock);
  return turn.alive ? turn.error : dead();
}

std::string key(const std::filesystem::path& path) {
  const std::u8string text = path.lexically_normal().generic_u8string();
  std::string name(text.begin(), text.end());
  if (name.size() > 1 && name.ends_with('/')) {
    name.pop_back();
  }
  return name;
}

std::string parent_of(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : name.substr(0, slash);
}

std::shared_ptr<Node> find(const std::string& name) {
  auto& names = simulation().names();
  const auto found = names.find(name);
  return found == names.end() ? nullptr : found->second;
}

// Why no file can be made or found under `name`'s parent, or nothing.
std::error_code parent_problem(const std::string& name) {
  const std::shared_ptr<Node> parent = find(parent_of(name));
  if (parent == nullptr) {
    return failure(std::errc::no_such_file_or_directory);
  }
  return parent->directory ? std::error_code() : failure(std::errc::not_a_directory);
}

std::uint64_t code_of(std::error_code error) {
  return static_cast<std::uint64_t>(error.value()) + 1;
}

Opened opened(std::error_code error) {
  simulation().observe(code_of(error));
  return {{}, error, 0};
}

Opened opened(std::shared_ptr<Node> node, const std::string& name, bool append) {
  const std::uint64_t size = node->content.size();
  simulation().observe(size);
  return {OwnedStream(Stream(simulation().open(std::move(node), name, append))), {}, size};
}

// A new file at `name` (its parent checked), open.
Opened created(const std::string& name, bool append) {
  std::shared_ptr<Node> node = simulation().new_node(false);
  simulation().names()[name] = node;
  return opened(std::move(node), name, append);
}

}  // namespace

Stream standard_input() noexcept {
  return Stream(0);
}

Stream standard_output() noexcept {
  return Stream(1);
}

Stream standard_error() noexcept {
  return Stream(2);
}

std::filesystem::path path_from_utf8(std::string_view text) {
  return {std::u8string(text.begin(), text.end())};
}

std::string utf8(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  return {text.begin(), text.end()};
}

void prepare_process() noexcept {}

ReadResult read_once(Stream in, std::span<char> buffer) noexcept {
  if (in.native() < kFirstFile) {
    // Every step between the record and the end of the call widens the moment in which a death
    // leaves the primer recorded and unseen: the input is read before.
    if (simulation().alive() && simulation().record_unseen()) {
      simulation().violate("call " + std::to_string(simulation().call()) +
                           " reads its input after its record was written");
    }
    // Standard input is a pipe that has all of the payload and then ends.
    if (const std::error_code error = take("read stdin", "", Visibility::kUnseen)) {
      return {0, error};
    }
    std::string_view unread = simulation().unread_input();
    if (unread.empty()) {
      // A read of a pipe waits for its next bytes, or its end.
      if (const std::optional<std::int64_t> next = simulation().next_arrival()) {
        simulation().clock() = *next;
        unread = simulation().unread_input();
      } else if (!simulation().input_ends()) {
        simulation().violate("call " + std::to_string(simulation().call()) +
                             " reads an input left open that has nothing more: it would wait for "
                             "ever");
        return {0, failure(std::errc::io_error)};
      }
    }
    const std::size_t size = std::min(buffer.size(), unread.size());
    std::copy_n(unread.begin(), size, buffer.begin());
    simulation().consume_input(size);
    return {size, {}};
  }
  const Handle* handle = handle_of(in);
  if (handle == nullptr) {
    return {0, failure(std::errc::bad_file_descriptor)};
  }
  return native::read_at(in, handle->position, buffer);
}

ReadResult read_now(Stream in, std::span<char> buffer) noexcept {
  if (in.native() != standard_input().native() || !simulation().input_socket()) {
    return {0, failure(std::errc::not_a_socket)};
  }
  // Nothing there yet, and the input not ended: the read says so at once, and the clock stands
  // still.
  if (simulation().unread_input().empty() &&
      (simulation().next_arrival() || !simulation().input_ends())) {
    return {0, failure(std::errc::resource_unavailable_try_again)};
  }
  return read_once(in, buffer);
}

ReadResult read_at(Stream file, std::uint64_t offset, std::span<char> buffer) noexcept {
  Handle* handle = handle_of(file);
  if (handle == nullptr) {
    return {0, failure(std::errc::bad_file_descriptor)};
  }
  if (const std::error_code error = take("read", handle->path, Visibility::kUnseen)) {
    return {0, error};
  }
  const std::string& content = handle->node->content;
  const std::size_t from = std::min(content.size(), static_cast<std::size_t>(offset));
  const std::size_t size = std::min(buffer.size(), content.size() - from);
  std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(from), size, buffer.begin());
  handle->position = from + size;
  simulation().observe(std::hash<std::string_view>{}(std::string_view(buffer.data(), size)));
  return {size, {}};
}

WriteResult write_once(Stream out, std::string_view data) noexcept {
  if (out.native() == standard_output().native()) {
    const std::error_code error = simulation().answer(data);
    return {error ? 0 : data.size(), error};
  }
  if (out.native() < kFirstFile) {
    if (const std::error_code error = take("write stderr", "", Visibility::kUnseen)) {
      return {0, error};
    }
    simulation().error_stream() += data;
    return {data.size(), {}};
  }
  Handle* handle = handle_of(out);
  if (handle == nullptr) {
    return {0, failure(std::errc::bad_file_descriptor)};
  }
  if (const std::error_code error = take("write", handle->path, Visibility::kOwn)) {
    return {0, error};
  }
  // The first write to a file stops half-way, so that a call can die with half of it written.
  const std::size_t size = handle->writes++ == 0 ? (data.size() + 1) / 2 : data.size();
  std::string& content = handle->node->content;
  if (handle->append) {
    handle->position = content.size();
  }
  handle->written_from = std::min(handle->written_from, handle->position);
  if (content.size() < handle->position + size) {
    content.resize(handle->position + size);
  }
  std::copy_n(data.begin(), size, content.begin() + static_cast<std::ptrdiff_t>(handle->position));
  handle->position += size;
  simulation().observe(size);
  return {size, {}};
}

WriteResult write_within(Stream out, std::string_view data,
                         std::chrono::milliseconds at_most) noexcept {
  if (out.native() != standard_output().native()) {
    return write_once(out, data);
  }
  // The wait lasts until the host takes output, or for all of `at_most`.
  const std::optional<std::int64_t> taken = simulation().output_taken_from();
  const std::int64_t latest = simulation().clock() + std::chrono::nanoseconds(at_most).count();
  if (!taken || *taken > latest) {
    if (const std::error_code error = take("wait stdout", "", Visibility::kUnseen)) {
      return {0, error};
    }
    simulation().clock() = latest;
    return {0, failure(std::errc::timed_out)};
  }
  simulation().clock() = std::max(simulation().clock(), *taken);
  return write_once(out, data);
}

bool input_ready(Stream stream, std::chrono::milliseconds at_most) noexcept {
  if (stream.native() != standard_input().native()) {
    return true;
  }
  if (!simulation().unread_input().empty() ||
      (!simulation().next_arrival() && simulation().input_ends())) {
    return true;
  }
  // The wait lasts until the next bytes arrive, or for all of `at_most`.
  const std::int64_t latest = simulation().clock() + std::chrono::nanoseconds(at_most).count();
  const std::optional<std::int64_t> next = simulation().next_arrival();
  simulation().clock() = next && *next <= latest ? *next : latest;
  return next && *next <= latest;
}

bool is_terminal(Stream /*stream*/) noexcept {
  return false;
}

StreamKind stream_kind(Stream stream) noexcept {
  if (stream.native() == standard_input().native()) {
    return simulation().input_socket() ? StreamKind::kSocket : StreamKind::kOther;
  }
  const Handle* handle = handle_of(stream);
  return handle != nullptr && !handle->node->directory ? StreamKind::kRegularFile
                                                       : StreamKind::kOther;
}

std::optional<std::string> get_env(const char* name) {
  return simulation().env(name);
}

Platform this_platform() noexcept {
  return Platform::kLinuxX86_64;  // the simulated machine's: nothing it runs asks
}

std::uint64_t process_id() noexcept {
  return 4000 + static_cast<std::uint64_t>(simulation().call());
}

std::error_code close(Stream stream) noexcept {
  if (stream.native() < kFirstFile) {
    return {};
  }
  const Handle* handle = handle_of(stream);
  if (handle == nullptr) {
    return failure(std::errc::bad_file_descriptor);
  }
  // Closing a file that holds a lock lets another call go on.
  const Visibility visibility =
      handle->node->lock_holder == stream.native() ? Visibility::kShared : Visibility::kUnseen;
  // A close that fails has closed all the same, and, as on a network file system, what was
  // written through it is lost.
  const std::error_code error = take("close", handle->path, visibility);
  if (!simulation().alive()) {
    return {};  // the kernel closed it when the call died
  }
  if (error && handle->written_from < handle->node->content.size()) {
    handle->node->content.resize(handle->written_from);
  }
  simulation().close(stream.native());
  return error;
}

Opened open_lock_file(const std::filesystem::path& path, bool create) noexcept {
  return guarded([&]() -> Opened {
    const std::string name = key(path);
    if (const std::error_code error = take("open lock file", name, Visibility::kShared)) {
      return {{}, error, 0};
    }
    if (const std::error_code error = parent_problem(name)) {
      return opened(error);
    }
    if (std::shared_ptr<Node> node = find(name)) {
      if (node->directory) {
        return opened(failure(std::errc::is_a_directory));
      }
      if (node->unreadable) {
        return opened(failure(std::errc::permission_denied));
      }
      return opened(std::move(node), name, false);
    }
    return create ? created(name, false) : opened(failure(std::errc::no_such_file_or_directory));
  });
}

Opened create_new(const std::filesystem::path& path) noexcept {
  return guarded([&]() -> Opened {
    const std::string name = key(path);
    if (const std::error_code error = take("create", name, Visibility::kShared)) {
      return {{}, error, 0};
    }
    if (const std::error_code error = parent_problem(name)) {
      return opened(error);
    }
    if (find(name) != nullptr) {
      return opened(failure(std::errc::file_exists));
    }
    return created(name, false);
  });
}

namespace {

Opened open_file(const std::filesystem::path& path, bool create, bool append,
                 std::string_view what) {
  const std::string name = key(path);
  if (const std::error_code error = take(what, name, Visibility::kShared)) {
    return {{}, error, 0};
  }
  if (const std::error_code error = parent_problem(name)) {
    return opened(error);
  }
  std::shared_ptr<Node> node = find(name);
  if (node == nullptr) {
    return create ? created(name, append) : opened(failure(std::errc::no_such_file_or_directory));
  }
  if (node->directory) {
    return opened(failure(Errc::kNotRegularFile));
  }
  if (node->unreadable) {
    return opened(failure(std::errc::permission_denied));
  }
  return opened(std::move(node), name, append);
}

}  // namespace

Opened open_regular_file(const std::filesystem::path& path) noexcept {
  return guarded([&]() -> Opened { return open_file(path, false, false, "open"); });
}

Opened open_for_appending(const std::filesystem::path& path, bool create) noexcept {
  return guarded([&]() -> Opened { return open_file(path, create, true, "open to append"); });
}

Identified file_id(Stream stream) noexcept {
  return guarded([&]() -> Identified {
    const Handle* handle = handle_of(stream);
    if (handle == nullptr) {
      return {{}, failure(std::errc::bad_file_descriptor)};
    }
    return {{1, reinterpret_cast<std::uintptr_t>(handle->node.get())}, {}};
  });
}

Identified file_id(const std::filesystem::path& path) noexcept {
  return guarded([&]() -> Identified {
    const std::string name = key(path);
    if (const std::error_code error = take("look at", name, Visibility::kShared)) {
      return {{}, error};
    }
    const std::shared_ptr<Node> node = find(name);
    if (node == nullptr) {
      return {{}, failure(std::errc::no_such_file_or_directory)};
    }
    return {{1, reinterpret_cast<std::uintptr_t>(node.get())}, {}};
  });
}

SizeResult file_size(Stream file) noexcept {
  const Handle* handle = handle_of(file);
  if (handle == nullptr) {
    return {0, failure(std::errc::bad_file_descriptor)};
  }
  return {handle->node->content.size(), {}};
}

std::error_code may_create_files(const std::filesystem::path& dir) noexcept {
  return guarded([&] {
    if (const std::error_code error = take("access", key(dir), Visibility::kUnseen)) {
      return error;
    }
    const std::shared_ptr<Node> node = find(key(dir));
    if (node == nullptr) {
      return failure(std::errc::no_such_file_or_directory);
    }
    return node->directory ? std::error_code() : failure(std::errc::not_a_directory);
  });
}

bool on_noexec_file_system(const std::filesystem::path& /*path*/) noexcept {
  return false;
}

SizeResult free_space(const std::filesystem::path& /*dir*/) noexcept {
  return {0, failure(std::errc::function_not_supported)};  // the simulated disk has no size
}

std::error_code truncate(Stream file, std::uint64_t size) noexcept {
  Handle* handle = handle_of(file);
  if (handle == nullptr) {
    return failure(std::errc::bad_file_descriptor);
  }
  if (const std::error_code error = take("truncate", handle->path, Visibility::kShared)) {
    return error;
  }
  handle->node->content.resize(static_cast<std::size_t>(size));
  return {};
}

std::filesystem::path resolved(const std::filesystem::path& path) {
  return path;
}

// A death in the model is one that no signal mask holds off (SIGKILL, a crash): the hold
// changes nothing here.
void hold_stop_signals() noexcept {}

void release_stop_signals() noexcept {}

std::error_code make_private_directory(const std::filesystem::path& path) noexcept {
  return guarded([&]() -> std::error_code {
    const std::string name = key(path);
    if (const std::error_code error = take("make directory", name, Visibility::kShared)) {
      return error;
    }
    std::error_code error = parent_problem(name);
    if (!error && find(name) != nullptr) {
      error = failure(std::errc::file_exists);
    }
    if (!error) {
      simulation().names()[name] = simulation().new_node(true);
    }
    simulation().observe(code_of(error));
    return error;
  });
}

Locked try_lock(Stream file) noexcept {
  const Handle* handle = handle_of(file);
  if (handle == nullptr) {
    return {false, failure(std::errc::bad_file_descriptor)};
  }
  // The schedule gives this call its turn only while nobody else holds the lock: a holder always
  // goes on (or dies and lets go), so waiting for it is what the retries come to.
  if (const std::error_code error =
          take("lock", handle->path, Visibility::kShared, handle->node.get())) {
    return {false, error};
  }
  if (simulation().clock() < handle->node->held_until) {
    return {false, {}};
  }
  handle->node->lock_holder = static_cast<int>(file.native());
  return {true, {}};
}

void unlock(Stream file) noexcept {
  const Handle* handle = handle_of(file);
  if (handle == nullptr) {
    return;
  }
  if (!take("unlock", handle->path, Visibility::kShared) &&
      handle->node->lock_holder == file.native()) {
    handle->node->lock_holder = -1;
  }
}

namespace {

// Moves what `from` names over `to`.
std::error_code move(const std::string& from, const std::string& to) {
  auto& names = simulation().names();
  const auto source = names.find(from);
  if (source == names.end()) {
    return failure(std::errc::no_such_file_or_directory);
  }
  if (const std::error_code error = parent_problem(to)) {
    return error;
  }
  if (const std::shared_ptr<Node> target = find(to); target != nullptr && target->directory) {
    return failure(std::errc::is_a_directory);
  }
  std::shared_ptr<Node> node = source->second;
  names.erase(source);
  names[to] = std::move(node);
  return {};
}

}  // namespace

std::error_code move_open_file(Stream file, const std::filesystem::path& target) noexcept {
  return guarded([&]() -> std::error_code {
    if (!simulation().moves_open_files()) {
      return failure(std::errc::not_supported);
    }
    Handle* handle = handle_of(file);
    if (handle == nullptr) {
      return failure(std::errc::bad_file_descriptor);
    }
    const std::string to = key(target);
    if (const std::error_code error =
            take("move open file", handle->path + " over " + to, Visibility::kShared)) {
      return error;
    }
    std::error_code error = find(handle->path) == handle->node
                                ? move(handle->path, to)
                                : failure(std::errc::no_such_file_or_directory);
    if (!error) {
      handle->path = to;
      simulation().changed(to);
    }
    simulation().observe(code_of(error));
    return error;
  });
}

std::error_code move_file(const std::filesystem::path& from,
                          const std::filesystem::path& to) noexcept {
  return guarded([&]() -> std::error_code {
    const std::string source = key(from);
    const std::string target = key(to);
    if (const std::error_code error =
            take("move", source + " over " + target, Visibility::kShared)) {
      return error;
    }
    const std::error_code error = move(source, target);
    if (!error) {
      simulation().changed(target);
    }
    simulation().observe(code_of(error));
    return error;
  });
}

bool passes_soon(std::error_code /*error*/) noexcept {
  return false;
}

std::error_code remove_file(const std::filesystem::path& path) noexcept {
  return guarded([&]() -> std::error_code {
    const std::string name = key(path);
    if (const std::error_code error = take("remove", name, Visibility::kShared)) {
      return error;
    }
    std::error_code error;
    if (const std::shared_ptr<Node> node = find(name)) {
      if (node->directory) {
        error = failure(std::errc::is_a_directory);
      } else {
        simulation().names().erase(name);
        simulation().changed(name);
      }
    }
    simulation().observe(code_of(error));
    return error;
  });
}

// The simulated files have no times: every file is as new as the run.
AgeResult age_of(const std::filesystem::path& path) noexcept {
  return guarded([&]() -> AgeResult {
    const std::string name = key(path);
    if (const std::error_code error = take("look at", name, Visibility::kUnseen)) {
      return {{}, error};
    }
    if (find(name) == nullptr) {
      return {{}, failure(std::errc::no_such_file_or_directory)};
    }
    return {};
  });
}

NameLooked name_status(const std::filesystem::path& path) noexcept {
  return guarded([&]() -> NameLooked {
    const std::string name = key(path);
    if (const std::error_code error = take("look at", name, Visibility::kShared)) {
      return {{}, error};
    }
    const std::shared_ptr<Node> node = find(name);
    NameLooked looked{{std::filesystem::file_type::not_found, false, false, 0, {}}, {}};
    if (node != nullptr) {
      looked.status = {node->directory ? std::filesystem::file_type::directory
                                       : std::filesystem::file_type::regular,
                       true,
                       true,
                       1,
                       {1, reinterpret_cast<std::uintptr_t>(node.get())}};
    }
    simulation().observe(static_cast<std::uint64_t>(looked.status.type));
    return looked;
  });
}

std::error_code remove_directory(const std::filesystem::path& path) noexcept {
  return guarded([&]() -> std::error_code {
    const std::string name = key(path);
    if (const std::error_code error = take("remove directory", name, Visibility::kShared)) {
      return error;
    }
    std::error_code error;
    const std::shared_ptr<Node> node = find(name);
    if (node == nullptr) {
      error = failure(std::errc::no_such_file_or_directory);
    } else if (!node->directory) {
      error = failure(std::errc::not_a_directory);
    } else if (!simulation().names_in(name).empty()) {
      error = failure(std::errc::directory_not_empty);
    } else {
      simulation().names().erase(name);
      simulation().changed(name);
    }
    simulation().observe(code_of(error));
    return error;
  });
}

TypeResult file_type(const std::filesystem::path& path) noexcept {
  return guarded([&]() -> TypeResult {
    const std::string name = key(path);
    if (const std::error_code error = take("look at", name, Visibility::kShared)) {
      return {std::filesystem::file_type::none, error};
    }
    const std::shared_ptr<Node> node = find(name);
    TypeResult type{std::filesystem::file_type::not_found, {}};
    if (node != nullptr) {
      type.type = node->directory ? std::filesystem::file_type::directory
                                  : std::filesystem::file_type::regular;
    }
    simulation().observe(static_cast<std::uint64_t>(type.type));
    return type;
  });
}

Listing list_directory(const std::filesystem::path& dir) noexcept {
  return guarded([&]() -> Listing {
    const std::string name = key(dir);
    if (const std::error_code error = take("list", name, Visibility::kShared)) {
      return {{}, error};
    }
    Listing listing;
    const std::shared_ptr<Node> node = find(name);
    if (node == nullptr) {
      listing.error = failure(std::errc::no_such_file_or_directory);
    } else if (!node->directory) {
      listing.error = failure(std::errc::not_a_directory);
    } else {
      std::uint64_t seen = 0;
      for (const std::string& entry : simulation().names_in(name)) {
        listing.names.push_back(path_from_utf8(entry));
        // Which temporaries are there counts, not the names they drew.
        seen += entry.ends_with(".kib-tmp") ? 1 : std::hash<std::string>{}(entry);
      }
      simulation().observe(seen);
    }
    return listing;
  });
}

// The simulated machine's folder for temporary files: none of the calls it runs asks for one.
Located temporary_folder() noexcept {
  return {path_from_utf8("/tmp"), {}};
}

std::error_code remove_tree(const std::filesystem::path& dir) noexcept {
  return guarded([&]() -> std::error_code {
    const std::string name = key(dir);
    if (const std::error_code error = take("remove tree", name, Visibility::kShared)) {
      return error;
    }
    auto& names = simulation().names();
    for (auto entry = names.begin(); entry != names.end();) {
      const bool inside = entry->first == name || entry->first.starts_with(name + "/");
      if (inside) {
        simulation().changed(entry->first);
        entry = names.erase(entry);
      } else {
        ++entry;
      }
    }
    return {};
  });
}

std::error_code make_directories(const std::filesystem::path& dir) noexcept {
  return guarded([&]() -> std::error_code {
    const std::string name = key(dir);
    if (const std::error_code error = take("make directories", name, Visibility::kShared)) {
      return error;
    }
    std::error_code error;
    for (std::size_t end = name.find('/', 1);; end = name.find('/', end + 1)) {
      const std::string part = name.substr(0, end);
      const std::shared_ptr<Node> node = find(part);
      if (node == nullptr) {
        simulation().names()[part] = simulation().new_node(true);
      } else if (!node->directory) {
        error = failure(std::errc::not_a_directory);
        break;
      }
      if (end == std::string::npos) {
        break;
      }
    }
    simulation().observe(code_of(error));
    return error;
  });
}

std::chrono::steady_clock::time_point now() noexcept {
  return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(simulation().clock()));
}

// A fixed day, moved on by the call's own clock: a run's files are the same each time it is run.
std::chrono::system_clock::time_point time_of_day() noexcept {
  constexpr std::chrono::sys_days kDay{std::chrono::year{2026} / 1 / 2};
  return kDay + std::chrono::nanoseconds(simulation().clock());
}

void pause(std::chrono::steady_clock::duration duration) noexcept {
  simulation().clock() += std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
}

}  // namespace kib::sys::native

// --- Children: the programs a scenario added (Simulation::add_program), each run whole at its
// start, its outputs written into the pipes it was given, which then hold all of it. ---

namespace kib::sys::native {
namespace {

// A child's exit code rides in its number, past the numbers of real processes' likes.
constexpr std::intptr_t kChildBase = 1 << 20;

}  // namespace

Pipe make_pipe() noexcept {
  return guarded([&]() -> Pipe {
    if (const std::error_code error = take("make pipe", "", Visibility::kUnseen)) {
      return {{}, {}, error};
    }
    const std::shared_ptr<Node> node = simulation().new_node(false);
    const std::intptr_t read = simulation().open(node, "pipe", false);
    const std::intptr_t write = simulation().open(node, "pipe", true);
    return {OwnedStream(Stream(read)), OwnedStream(Stream(write)), {}};
  });
}

Spawned spawn(const std::filesystem::path& program, std::span<const std::string> args,
              std::span<const EnvChange> /*env*/, Stream in, Stream out, Stream err) noexcept {
  return guarded([&]() -> Spawned {
    const std::string name = key(program);
    if (const std::error_code error = take("start", name, Visibility::kShared)) {
      return {{}, error};
    }
    const std::shared_ptr<Node> node = find(name);
    if (node == nullptr) {
      return {{}, failure(std::errc::no_such_file_or_directory)};
    }
    const Simulation::Script* script = simulation().script(name);
    if (!node->executable || script == nullptr) {
      return {{}, failure(std::errc::permission_denied)};
    }
    const Handle* input = handle_of(in);
    const std::string given = input != nullptr ? input->node->content.substr(input->position) : "";
    const Simulation::Scripted ran =
        (*script)({args.begin(), args.end()}, given, simulation().runs_of(name)++);
    for (const auto& [stream, text] : {std::pair{out, &ran.out}, std::pair{err, &ran.err}}) {
      if (Handle* output = handle_of(stream)) {
        output->node->content += *text;
      }
    }
    const std::intptr_t number = kChildBase + ran.exit_code;
    return {{number, number}, {}};
  });
}

Waited look_at_child(const Child& child) noexcept {
  return {true, static_cast<int>(child.process - kChildBase), {}};
}

void end_child(const Child& /*child*/) noexcept {}

bool adopt_orphans() noexcept {
  return false;
}

bool any_input_ready(std::span<const Stream> /*streams*/,
                     std::chrono::milliseconds /*at_most*/) noexcept {
  return true;  // a child's pipe holds all it will ever hold
}

bool stop_asked() noexcept {
  return false;
}

bool may_execute(const std::filesystem::path& path) noexcept {
  return guarded([&] {
    const std::shared_ptr<Node> node = find(key(path));
    return node != nullptr && node->executable;
  });
}

bool any_execute_right(const std::filesystem::path& path) noexcept {
  return may_execute(path);
}

Located own_program() noexcept {
  return {{}, failure(std::errc::no_such_file_or_directory)};
}

char path_list_separator() noexcept {
  return ':';
}

std::vector<std::filesystem::path> program_file_names(const std::filesystem::path& name) {
  return {name};
}

}  // namespace kib::sys::native
