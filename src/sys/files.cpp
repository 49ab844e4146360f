// Files and directories, the same on every system: what the standard library does alike, and
// replace_file's temporary files, built on the system unit's single attempts.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "sys/error.hpp"
#include "sys/native.hpp"
#include "sys/retry.hpp"
#include "sys/system.hpp"

namespace kib::sys {
namespace {

// A temporary file is a dot, the target's name, a dot, this many characters of kAlphabet and
// kTemporaryMark: a name nobody gives a file of their own, so that clearing leftovers away never
// takes one (a person's "last-seen-version.json.backup" stays).
constexpr std::size_t kSuffixLength = 6;
constexpr std::u8string_view kAlphabet =
    u8"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::u8string_view kTemporaryMark = u8".kib-tmp";

std::u8string temporary_prefix(const std::filesystem::path& target) {
  std::u8string prefix(1, u8'.');
  prefix += target.filename().u8string();
  prefix += u8'.';
  return prefix;
}

// Different on each call in this process and, almost surely, across processes: the names only
// have to collide rarely, as creating one fails on a name that exists and the next is tried.
std::u8string random_suffix() {
  static std::uint64_t counter = 0;
  std::uint64_t x = static_cast<std::uint64_t>(native::now().time_since_epoch().count()) ^
                    (native::process_id() << 32) ^ ++counter;
  // splitmix64's finaliser spreads every input bit over the output.
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  x ^= x >> 31;
  std::u8string suffix;
  for (std::size_t i = 0; i < kSuffixLength; ++i) {
    suffix += kAlphabet[x % kAlphabet.size()];
    x /= kAlphabet.size();
  }
  return suffix;
}

// How often a move that another process's open file stopped is tried again.
constexpr int kMovePauses = 8;

// Moves with `attempt`, trying again while another process holds the file for a moment.
template <class Attempt>
[[nodiscard]] std::error_code move_patiently(Attempt attempt) {
  return retry(attempt, native::passes_soon, Backoff::times(kMovePauses));
}

}  // namespace

// A new temporary file beside a target, removed on destruction unless it was moved over it.
class TemporaryFile {
 public:
  static Result<std::unique_ptr<TemporaryFile>> create(const std::filesystem::path& target) {
    native::Opened created;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::filesystem::path path =
          target.parent_path() /
          (temporary_prefix(target) + random_suffix() + std::u8string(kTemporaryMark));
      created = native::create_new(path);
      if (!created.error) {
        return std::unique_ptr<TemporaryFile>(
            new TemporaryFile(std::move(path), std::move(created.stream)));
      }
      if (created.error != std::errc::file_exists) {
        break;
      }
    }
    return os_failure(created.error, "create temporary file beside", target);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    (void)file_.close();
    if (!moved_) {
      (void)native::remove_file(path_);
    }
  }

  const std::filesystem::path& path() const { return path_; }
  Stream stream() const { return file_.get(); }

  // Moves the written file over `target` and closes it. On failure the file stays, to be removed
  // on destruction, and `target` is untouched.
  Result<> move_over(const std::filesystem::path& target) {
    // Through the open file where the system can: a reader of the old target, even one that
    // shares deletion, then never makes the replace fail.
    std::error_code error =
        move_patiently([&] { return native::move_open_file(stream(), target); });
    if (!error) {
      moved_ = true;
      (void)file_.close();  // the file now has the target's name; nothing of it is buffered
      return {};
    }
    if (error != std::errc::not_supported) {
      return os_failure(error, "replace", target);
    }
    // A failed close can mean data the file system never wrote: the record must not replace the
    // old one then.
    if (const Result<> closed = file_.close(); !closed) {
      return os_failure(closed.code(), "close", path_);
    }
    error = move_patiently([&] { return native::move_file(path_, target); });
    if (error) {
      return os_failure(error, "replace", target);
    }
    moved_ = true;
    return {};
  }

 private:
  TemporaryFile(std::filesystem::path path, OwnedStream file)
      : path_(std::move(path)), file_(std::move(file)) {}

  std::filesystem::path path_;
  OwnedStream file_;
  bool moved_ = false;
};

std::filesystem::path path_from_utf8(std::string_view text) {
  return native::path_from_utf8(text);
}

std::string utf8(const std::filesystem::path& path) {
  return native::utf8(path);
}

Result<> make_private_folder(const std::filesystem::path& dir, bool with_parents) {
  if (with_parents && dir.has_parent_path()) {
    if (const std::error_code error = native::make_directories(dir.parent_path())) {
      return os_failure(error, "create directory", dir.parent_path());
    }
  }
  const std::error_code error = native::make_private_directory(dir);
  if (error == std::errc::file_exists &&
      native::file_type(dir).type == std::filesystem::file_type::directory) {
    return {};  // an existing folder keeps the rights it has
  }
  if (error) {
    return os_failure(error, "create directory", dir);
  }
  return {};
}

Result<bool> make_new_folder(const std::filesystem::path& path) {
  const std::error_code error = native::make_private_directory(path);
  if (error == std::errc::file_exists) {
    return false;
  }
  if (error) {
    return os_failure(error, "create directory", path);
  }
  return true;
}

Result<> remove_folder(const std::filesystem::path& path) {
  if (const std::error_code error = native::remove_directory(path)) {
    return os_failure(error, "remove", path);
  }
  return {};
}

Result<std::vector<std::filesystem::path>> list_folder(const std::filesystem::path& dir) {
  native::Listing listing = native::list_directory(dir);
  if (listing.error) {
    return os_failure(listing.error, "list", dir);
  }
  return std::move(listing.names);
}

Result<std::chrono::nanoseconds> age_of(const std::filesystem::path& path) {
  const native::AgeResult found = native::age_of(path);
  if (found.error) {
    return os_failure(found.error, "look at", path);
  }
  return found.age;
}

Result<NameStatus> name_status(const std::filesystem::path& path) {
  const native::NameLooked looked = native::name_status(path);
  if (looked.error) {
    return os_failure(looked.error, "look at", path);
  }
  return looked.status;
}

Result<bool> create_empty_file(const std::filesystem::path& path) {
  native::Opened created = native::create_new(path);
  if (created.error == std::errc::file_exists) {
    return false;
  }
  if (created.error) {
    return os_failure(created.error, "create", path);
  }
  if (Result<> closed = created.stream.close(); !closed) {
    return os_failure(closed.code(), "create", path);
  }
  return true;
}

Result<> probe_file_creation(const std::filesystem::path& dir) {
  if (const std::error_code error = native::may_create_files(dir)) {
    return os_failure(error, "create files in", dir);
  }
  return {};
}

std::filesystem::path resolved_path(const std::filesystem::path& path) {
  return native::resolved(path);
}

Result<FileId> file_id(Stream stream) noexcept {
  const native::Identified found = native::file_id(stream);
  if (found.error) {
    return stream_failure(found.error);
  }
  return found.id;
}

Result<FileId> file_id(const std::filesystem::path& path) {
  const native::Identified found = native::file_id(path);
  if (found.error) {
    return os_failure(found.error, "look at", path);
  }
  return found.id;
}

Result<std::uint64_t> size_of(Stream file) noexcept {
  const native::SizeResult size = native::file_size(file);
  if (size.error) {
    return stream_failure(size.error);
  }
  return size.size;
}

Result<std::uint64_t> free_space(const std::filesystem::path& dir) {
  const native::SizeResult space = native::free_space(dir);
  if (space.error) {
    return os_failure(space.error, "measure the free space of", dir);
  }
  return space.size;
}

Result<OwnedStream> open_for_appending(const std::filesystem::path& path, bool create) {
  // Another process creating the same file can hold it unshared for a moment on Windows.
  native::Opened opened =
      retry([&] { return native::open_for_appending(path, create); },
            [](const native::Opened& tried) { return native::passes_soon(tried.error); },
            Backoff::times(kMovePauses));
  if (opened.error) {
    return os_failure(opened.error, "open", path);
  }
  return std::move(opened.stream);
}

Result<FileHead> read_head(const std::filesystem::path& path, std::size_t bytes) {
  native::Opened opened = native::open_regular_file(path);
  if (opened.error) {
    return os_failure(opened.error, "read", path);
  }
  const OwnedStream file = std::move(opened.stream);
  std::string head(std::min<std::uint64_t>(bytes, opened.size), '\0');
  std::size_t used = 0;
  while (used < head.size()) {
    const Result<std::size_t> got = read_at(file.get(), used, std::span(head).subspan(used));
    if (!got) {
      return os_failure(got.code(), "read", path);
    }
    if (*got == 0) {
      break;
    }
    used += *got;
  }
  head.resize(used);
  return FileHead{std::move(head), opened.size};
}

Result<std::optional<std::string>> read_small_file(const std::filesystem::path& path,
                                                   std::size_t max_bytes) {
  native::Opened opened = native::open_regular_file(path);
  if (opened.error == std::errc::no_such_file_or_directory ||
      opened.error == std::errc::not_a_directory) {
    return std::optional<std::string>();
  }
  if (opened.error) {
    return os_failure(opened.error, "read", path);
  }
  const OwnedStream file = std::move(opened.stream);
  const auto too_large = [&] {
    return os_failure(std::make_error_code(std::errc::file_too_large), "read", path,
                      "it holds more than " + std::to_string(max_bytes) + " bytes");
  };
  if (opened.size > max_bytes) {
    return too_large();
  }
  // Sized to the file, not the limit: zeroing a limit-sized buffer would cost more than the
  // whole quiet hook call. One byte more than the file tells that it grew since it was opened;
  // the buffer then grows up to one byte past the limit.
  std::string content(static_cast<std::size_t>(opened.size) + 1, '\0');
  std::size_t used = 0;
  for (;;) {
    if (used == content.size()) {
      if (content.size() > max_bytes) {
        return too_large();
      }
      content.resize(std::min(content.size() * 2, max_bytes + 1));
    }
    const Result<std::size_t> got = read_some(file.get(), std::span(content).subspan(used));
    if (!got) {
      return os_failure(got.code(), "read", path);
    }
    if (*got == 0) {
      break;
    }
    used += *got;
  }
  content.resize(used);
  return std::optional<std::string>(std::move(content));
}

Result<std::filesystem::file_type> file_type(const std::filesystem::path& path) {
  const native::TypeResult found = native::file_type(path);
  if (found.error) {
    return os_failure(found.error, "look at", path);
  }
  return found.type;
}

Result<> remove_file(const std::filesystem::path& path) {
  if (const std::error_code error = native::remove_file(path)) {
    return os_failure(error, "remove", path);
  }
  return {};
}

Result<TemporaryFolder> TemporaryFolder::make() {
  const native::Located parent_found = native::temporary_folder();
  if (parent_found.error) {
    return Failure{parent_found.error,
                   "cannot find the folder for temporary files: " + parent_found.error.message()};
  }
  const std::filesystem::path& parent = parent_found.path;
  std::error_code error;
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::filesystem::path path = parent / (u8"kib-" + random_suffix());
    error = native::make_private_directory(path);
    if (!error) {
      return TemporaryFolder(std::move(path));
    }
    if (error != std::errc::file_exists) {
      break;
    }
  }
  return os_failure(error, "create a temporary folder in", parent);
}

TemporaryFolder::~TemporaryFolder() {
  if (!path_.empty()) {
    (void)native::remove_tree(path_);  // nothing to tell of a temporary folder left behind
  }
}

Replacement::Replacement(std::filesystem::path path, std::unique_ptr<TemporaryFile> file)
    : path_(std::move(path)), file_(std::move(file)) {}

Replacement::Replacement(Replacement&& other) noexcept = default;

Replacement::~Replacement() = default;

Result<Replacement> Replacement::make(const std::filesystem::path& path, std::string_view content) {
  Result<std::unique_ptr<TemporaryFile>> file = TemporaryFile::create(path);
  if (!file) {
    return std::move(file).failure();
  }
  if (const Result<> wrote = write_all((*file)->stream(), content); !wrote) {
    return os_failure(wrote.code(), "write", (*file)->path());
  }
  return Replacement(path, std::move(*file));
}

Result<> Replacement::move_over() {
  return file_->move_over(path_);
}

Result<> replace_file(const std::filesystem::path& path, std::string_view content) {
  Result<Replacement> replacement = Replacement::make(path, content);
  if (!replacement) {
    return std::move(replacement).failure();
  }
  return replacement->move_over();
}

bool names_a_temporary_of(const std::filesystem::path& name, const std::filesystem::path& target) {
  const std::u8string prefix = temporary_prefix(target);
  const std::u8string text = name.filename().u8string();
  return text.size() == prefix.size() + kSuffixLength + kTemporaryMark.size() &&
         text.starts_with(prefix) && text.ends_with(kTemporaryMark) &&
         text.substr(prefix.size(), kSuffixLength).find_first_not_of(kAlphabet) ==
             std::u8string::npos;
}

void remove_stale_temporaries(const std::filesystem::path& path) noexcept {
  try {
    // What could be listed is cleared even when the listing stopped part-way.
    for (const std::filesystem::path& entry : native::list_directory(path.parent_path()).names) {
      if (names_a_temporary_of(entry, path)) {
        (void)native::remove_file(path.parent_path() / entry);
      }
    }
  } catch (...) {
    // Out of memory: the leftovers stay for the next writer.
  }
}

}  // namespace kib::sys
