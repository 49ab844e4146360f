// The system seam's contract (sys/native.hpp) as one table of steps and what each must give, run
// against the real system unit (posix.cpp or windows.cpp, with standard.cpp) and, compiled once
// more in the model's namespace, against the simulated machine: the model stands for the system
// only as far as both keep it. Each step runs in order in an empty folder `root`.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "sys/errc.hpp"
#include "sys/native.hpp"

namespace kib::seam_contract {

namespace native = sys::native;

// What a step gave: its failure, or what it found.
struct Given {
  // Empty, and so false in a condition, when the step succeeded.
  std::error_code error;
  std::string found;  // a size, a file's content, a kind of file, names
};

// One row of the table. The expected outcome is picked in order: `kib_error` if set, else `error`
// if set, else success. A row that sets `kib_error` therefore leaves `error` empty.
struct Step {
  const char* label;
  // Whatever it changes under `root` stays there for the steps after it.
  std::function<Given(const std::filesystem::path& root)> run;
  std::optional<std::errc> error;        // nothing: it succeeds (unless kib_error says)
  // Empty means that the finding is not compared, so a row can't use it to demand an empty result.
  std::string found;                     // what it finds, where it says
  std::optional<sys::Errc> kib_error{};  // it fails with a refusal of kib's own
};

// Gives the table plain words to compare. Links, FIFOs, devices and unknown types all fall
// together as "other".
inline std::string kind_of(std::filesystem::file_type type) {
  switch (type) {
    case std::filesystem::file_type::not_found:
      return "not found";
    case std::filesystem::file_type::regular:
      return "file";
    case std::filesystem::file_type::directory:
      return "directory";
    default:
      return "other";
  }
}

// What a name is, looked at without following it: its kind, whether it is this user's, and
// how many names a file has.
inline Given name_of(const std::filesystem::path& path) {
  const native::NameLooked looked = native::name_status(path);
  // A missing name is an answer and not an error, but it has no owner or link count to report, so
  // both cases leave before those are read.
  if (looked.error || looked.status.type == std::filesystem::file_type::not_found) {
    return {looked.error, kind_of(looked.status.type)};
  }
  // A folder's count of names differs between systems (POSIX counts its "." too).
  std::string found = kind_of(looked.status.type);
  // A file of this user's with a single name reads "file own 1"; a folder stops at "directory
  // own".
  found += looked.status.own ? " own" : " others'";
  if (looked.status.type != std::filesystem::file_type::directory) {
    found += ' ';
    found += std::to_string(looked.status.links);
  }
  return {{}, found};
}

// One write may take only part of the data, so this repeats with what is left until nothing
// remains or a write fails. Empty data succeeds without a write.
inline std::error_code write_whole(sys::Stream file, std::string_view data) {
  while (!data.empty()) {
    const native::WriteResult wrote = native::write_once(file, data);
    if (wrote.error) {
      return wrote.error;
    }
    // Progress rests on this size: after "abc" with 2 bytes taken, "c" is left for the next round.
    data.remove_prefix(wrote.size);
  }
  return {};
}

// The file at `path`, created anew with `content` and closed.
inline Given create_with(const std::filesystem::path& path, std::string_view content) {
  // Refuses a name that is already there, so an existing file keeps its content. The table relies
  // on this: "xyz" is refused and the next read still finds "abc".
  native::Opened created = native::create_new(path);
  if (created.error) {
    return {created.error, {}};
  }
  const std::error_code wrote = write_whole(created.stream.get(), content);
  // Closed whether or not the write succeeded, and the close can fail by itself. When both fail,
  // the write's error is the one given, since it came first.
  const std::error_code closed = created.stream.close().code();
  return {wrote ? wrote : closed, {}};
}

// The content of the regular file at `path`.
inline Given read_whole(const std::filesystem::path& path) {
  const native::Opened opened = native::open_regular_file(path);
  if (opened.error) {
    return {opened.error, {}};
  }
  std::string content;
  // Longer content takes several rounds: 100 bytes need at least two reads that bring data, then
  // one that finds the end.
  std::array<char, 64> buffer{};
  for (;;) {
    // Size 0 without an error is the end of the file. On an error, the content read so far goes
    // back along with it.
    const native::ReadResult got = native::read_once(opened.stream.get(), buffer);
    if (got.error || got.size == 0) {
      return {got.error, content};
    }
    content.append(buffer.data(), got.size);
  }
}

// A missing path comes back as "not found" with no error, which lets later steps check that
// something is gone.
inline Given type_of(const std::filesystem::path& path) {
  const native::TypeResult type = native::file_type(path);
  return {type.error, kind_of(type.type)};
}

// What the regular file at `path`, open, is as a stream.
inline Given stream_kind_of(const std::filesystem::path& path) {
  // A folder or a missing file fails here already, so the stream's kind is only asked of a file
  // that opened as a regular one.
  const native::Opened opened = native::open_regular_file(path);
  if (opened.error) {
    return {opened.error, {}};
  }
  const sys::StreamKind kind = native::stream_kind(opened.stream.get());
  return {{}, kind == sys::StreamKind::kRegularFile ? "file" : "other"};
}

// Opens with `open` (and closes, as `opened` goes): only the opening's failure counts.
inline Given opens(const native::Opened& opened) {
  return {opened.error, {}};
}

// Opens the file at `path` to append to (creating it when missing and `create`), makes `change`
// to it, and gives its size after.
template <class Change>
Given size_after(const std::filesystem::path& path, bool create, Change change) {
  // With `create` false a missing file is an error and nothing is made. The stream belongs to
  // `opened` and stays open until the size has been read.
  const native::Opened opened = native::open_for_appending(path, create);
  if (opened.error) {
    return {opened.error, {}};
  }
  // The size is taken even after a failed change, but the change's error comes first. Appending
  // "z" to a file that holds "xy" gives "3": the size is the whole file's, not that of the added
  // part.
  const std::error_code changed = change(opened.stream.get());
  const native::SizeResult size = native::file_size(opened.stream.get());
  return {changed ? changed : size.error, std::to_string(size.size)};
}

inline Given append(const std::filesystem::path& path, std::string_view data) {
  return size_after(path, true, [&](sys::Stream file) { return write_whole(file, data); });
}

// Never creates the file, so cutting a missing one fails instead of leaving an empty file behind.
inline Given cut_to(const std::filesystem::path& path, std::uint64_t size) {
  return size_after(path, false, [&](sys::Stream file) { return native::truncate(file, size); });
}

// What one read of the file at `path`, opened to append to, gives from `offset`.
inline Given read_from(const std::filesystem::path& path, std::uint64_t offset) {
  const native::Opened opened = native::open_for_appending(path, false);
  if (opened.error) {
    return {opened.error, {}};
  }
  // Limits the answer to 8 bytes, as there is one read and no loop. Content to be compared whole
  // has to fit in that.
  std::array<char, 8> buffer{};
  const native::ReadResult got = native::read_at(opened.stream.get(), offset, buffer);
  // The end gets a word of its own because an empty finding in the table would go unchecked. With
  // "xyz" in the file, offset 1 gives "yz" and offset 3 gives "(end)".
  return {got.error, got.size == 0 ? "(end)" : std::string(buffer.data(), got.size)};
}

inline Given names_in(const std::filesystem::path& dir) {
  // Names are joined in the order the listing gives, without sorting, so a row that expects
  // several names would depend on that order.
  const native::Listing listing = native::list_directory(dir);
  std::string names;
  for (const std::filesystem::path& name : listing.names) {
    names += (names.empty() ? "" : " ") + name.generic_string();
  }
  return {listing.error, names};
}

// The rows form one story, so moving or removing one can break those after it. Folder `d` gets `a`
// and `log`; `b` is moved over `a`, and `a` is then removed, which leaves `log` alone for the
// listing. `m/n/f` is built and removed as a tree, and `e` serves for the removal of an empty
// folder.
inline std::vector<Step> steps() {
  using std::errc;
  using Path = std::filesystem::path;
  return {
      {"a folder made",
       [](const Path& root) {
         // Needs `d` to be absent, so the table can't run twice in the same `root`.
         return Given{native::make_private_directory(root / "d"), {}};
       },
       {},
       {}},
      {"a folder made again",
       [](const Path& root) {
         return Given{native::make_private_directory(root / "d"), {}};
       },
       errc::file_exists,
       {}},
      {"a folder whose parent is missing",
       [](const Path& root) {
         // Makes one level only: the missing `x` is reported and not made, unlike with
         // make_directories further down.
         return Given{native::make_private_directory(root / "x" / "y"), {}};
       },
       errc::no_such_file_or_directory,
       {}},
      {"a folder's kind", [](const Path& root) { return type_of(root / "d"); }, {}, "directory"},
      {"nothing's kind", [](const Path& root) { return type_of(root / "none"); }, {}, "not found"},
      {"a new file", [](const Path& root) { return create_with(root / "d" / "a", "abc"); }, {}, {}},
      {"a new file where one is",
       [](const Path& root) { return create_with(root / "d" / "a", "xyz"); },
       errc::file_exists,
       {}},
      {"a file read", [](const Path& root) { return read_whole(root / "d" / "a"); }, {}, "abc"},
      {"a file's kind", [](const Path& root) { return type_of(root / "d" / "a"); }, {}, "file"},
      {"an open file's kind",
       [](const Path& root) { return stream_kind_of(root / "d" / "a"); },
       {},
       "file"},
      {"a folder read as a file",
       [](const Path& root) { return opens(native::open_regular_file(root / "d")); },
       {},
       {},
       sys::Errc::kNotRegularFile},
      {"nothing read as a file",
       [](const Path& root) { return opens(native::open_regular_file(root / "d" / "none")); },
       errc::no_such_file_or_directory,
       {}},
      {"nothing opened to append to, not created",
       [](const Path& root) {
         // The name has to stay missing: an implementation that created it would leave a second
         // name in `d` and break the later listing.
         return opens(native::open_for_appending(root / "d" / "none", false));
       },
       errc::no_such_file_or_directory,
       {}},
      {"a folder opened to append to",
       [](const Path& root) { return opens(native::open_for_appending(root / "d", false)); },
       {},
       {},
       sys::Errc::kNotRegularFile},
      {"a file appended to, created",
       [](const Path& root) { return append(root / "d" / "log", "xy"); },
       {},
       "2"},
      {"a file appended to again",
       [](const Path& root) { return append(root / "d" / "log", "z"); },
       {},
       "3"},
      {"a file appended to, read from a place",
       [](const Path& root) { return read_from(root / "d" / "log", 1); },
       {},
       "yz"},
      {"a file appended to, read from its end",
       [](const Path& root) { return read_from(root / "d" / "log", 3); },
       {},
       "(end)"},
      {"a file cut back", [](const Path& root) { return cut_to(root / "d" / "log", 1); }, {}, "1"},
      {"a file moved over another",
       [](const Path& root) {
         // If `b` cannot be made, that error becomes the step's result and no move is tried.
         const Given made = create_with(root / "d" / "b", "new");
         // The target `a` still holds "abc", so the move must replace an existing file. The two
         // steps after it check that `a` reads "new" and that `b` is gone.
         return made.error ? made
                           : Given{native::move_file(root / "d" / "b", root / "d" / "a"), {}};
       },
       {},
       {}},
      {"the file moved over",
       [](const Path& root) { return read_whole(root / "d" / "a"); },
       {},
       "new"},
      {"the name it moved from",
       [](const Path& root) { return type_of(root / "d" / "b"); },
       {},
       "not found"},
      {"a file removed",
       [](const Path& root) {
         return Given{native::remove_file(root / "d" / "a"), {}};
       },
       {},
       {}},
      {"nothing removed",
       [](const Path& root) {
         // The file went in the step before, and removing it again must still succeed: callers
         // need not check first.
         return Given{native::remove_file(root / "d" / "a"), {}};
       },
       {},
       {}},
      {"a folder removed as a file",
       [](const Path& root) {
         // Must fail and leave `d` in place, because the steps that follow still use it and the
         // `log` inside.
         return Given{native::remove_file(root / "d"), {}};
       },
       errc::is_a_directory,
       {}},
      {"a folder's names", [](const Path& root) { return names_in(root / "d"); }, {}, "log"},
      {"folders made with their parents",
       [](const Path& root) {
         return Given{native::make_directories(root / "m" / "n"), {}};
       },
       {},
       {}},
      {"folders made with their parents again",
       [](const Path& root) {
         // Folders that already exist count as success here, while make_private_directory reports
         // file_exists for the same situation.
         return Given{native::make_directories(root / "m" / "n"), {}};
       },
       {},
       {}},
      {"a folder made with its parents",
       [](const Path& root) { return type_of(root / "m" / "n"); },
       {},
       "directory"},
      {"a file in a folder to remove",
       [](const Path& root) { return create_with(root / "m" / "n" / "f", "x"); },
       {},
       {}},
      {"a folder removed with all it holds",
       [](const Path& root) {
         // `m` holds `n`, which holds `f`, so this has to go down two levels. The checks after it
         // look at both the top and the innermost file.
         return Given{native::remove_tree(root / "m"), {}};
       },
       {},
       {}},
      {"the folder removed", [](const Path& root) { return type_of(root / "m"); }, {}, "not found"},
      {"the file it held",
       [](const Path& root) { return type_of(root / "m" / "n" / "f"); },
       {},
       "not found"},
      {"no folder removed",
       [](const Path& root) {
         // As with a single file, removing a tree that is not there succeeds.
         return Given{native::remove_tree(root / "m"), {}};
       },
       {},
       {}},
      {"a name looked at: a folder",
       [](const Path& root) { return name_of(root / "d"); },
       {},
       "directory own"},
      {"a name looked at: a file",
       [](const Path& root) { return name_of(root / "d" / "log"); },
       {},
       "file own 1"},
      {"a name looked at: nothing",
       [](const Path& root) { return name_of(root / "none"); },
       {},
       "not found"},
      {"an empty folder made to remove",
       [](const Path& root) {
         return Given{native::make_private_directory(root / "e"), {}};
       },
       {},
       {}},
      {"a folder that holds a file removed as empty",
       [](const Path& root) {
         // `d` still holds `log`, so the removal must be refused without touching either; the next
         // step needs the file.
         return Given{native::remove_directory(root / "d"), {}};
       },
       errc::directory_not_empty,
       {}},
      {"a file removed as a folder",
       [](const Path& root) {
         // The mirror of removing a folder as a file: each of the two calls must refuse the
         // other's kind and say so with its own error.
         return Given{native::remove_directory(root / "d" / "log"), {}};
       },
       errc::not_a_directory,
       {}},
      {"an empty folder removed",
       [](const Path& root) {
         return Given{native::remove_directory(root / "e"), {}};
       },
       {},
       {}},
      {"the empty folder removed",
       [](const Path& root) { return type_of(root / "e"); },
       {},
       "not found"},
  };
}

// Each step in order in the empty folder `root`: one line for every step that gave other than
// the table says.
inline std::vector<std::string> broken_by(const std::filesystem::path& root) {
  // Goes on after a mismatch, so a single early failure can bring further lines from steps that
  // needed its result. The first line is the one to look at first.
  std::vector<std::string> broken;
  for (const Step& step : steps()) {
    const Given given = step.run(root);
    // Comparing with a std::errc goes through the portable error condition, so a POSIX code and a
    // Windows code for the same failure can both match one row.
    const bool error_as_said = step.kib_error ? given.error == *step.kib_error
                               : step.error   ? given.error == *step.error
                                              : !given.error;
    const bool found_as_said = step.found.empty() || given.found == step.found;
    if (!error_as_said || !found_as_said) {
      // A line reads like: a folder's names: gave success and "a log", not success and "log". The
      // expected text is left out when the row names none.
      broken.push_back(std::string(step.label) + ": gave " +
                       (given.error ? given.error.message() : "success") + " and \"" + given.found +
                       "\", not " +
                       (step.kib_error ? make_error_code(*step.kib_error).message()
                        : step.error   ? std::make_error_code(*step.error).message()
                                       : "success") +
                       (step.found.empty() ? "" : " and \"" + step.found + "\""));
    }
  }
  // Empty when every step gave what the table says.
  return broken;
}

}  // namespace kib::seam_contract
