// The claim on the record (record.hpp): of many hook processes started together, exactly one
// records a version and shows its primer. The record is the only memory of a shown primer, so it
// is written before the primer is printed, atomically (readers see the old record or the new one,
// never a part), and under an exclusive lock held until the primer has reached its reader or the
// record has been taken back: a primer that never arrived is not spent.
//
// Error handling: nothing here throws but for want of memory. A look, a probe and a reset
// return a sys::Result; a claim, which can end in more ways than done or failed, returns a Claim:
// its outcome and, where the outcome is a failure, the sys::Failure (the system's code and
// "cannot <verb> <thing>: <reason>").
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "store/record.hpp"
#include "sys/result.hpp"
#include "sys/system.hpp"

namespace kib::store {

inline constexpr std::string_view kLockFileName = "last-seen-version.lock";

// What a home's record takes, for another writer to keep away from (the call log): the names of
// the record, its lock and the record's temporary files, in any folder; the record and lock file
// of `home`; and whether a file's content is a record of kib's (`size` first: most files are too
// large to be one, and are not read).
bool names_a_record_file(const std::filesystem::path& name);
std::array<std::filesystem::path, 2> record_files(const std::filesystem::path& home);
bool may_be_a_record(std::uint64_t size);
bool is_a_record(std::string_view content);

// How long a call waits for another call's claim before it gives up (no primer, no record):
// a stalled holder must not freeze the host's tool calls.
inline constexpr std::chrono::milliseconds kLockPatience{1000};

enum class ClaimOutcome {
  kClaimedElsewhere,  // another call had recorded the version; `deliver` was not called
  kDelivered,         // recorded, and `deliver` reported the primer delivered
  kTakenBack,         // recorded, `deliver` failed, and the record was put back as it was
  kNotTakenBack,      // recorded, `deliver` failed, and the record could not be put back: the
                      // version stands recorded, unseen
  kLockBusy,          // another call held the lock past kLockPatience; nothing recorded
  kRecordUnreadable,  // a record is there that cannot be read; it is left as it is
  kNotRecorded,       // the home, the lock or the record could not be made or written
};

struct Claim {
  ClaimOutcome outcome = ClaimOutcome::kNotRecorded;
  sys::Failure failure;  // for kNotTakenBack, kLockBusy, kRecordUnreadable and kNotRecorded
};

// What the record's place holds: the record; nothing when there is no file, or one that is no
// record of kib's (another shape, or larger than any record kib writes), which a claim replaces.
// Fails with "cannot read <path>: <reason>" when a file is there that cannot be read (no right to,
// not a regular file, a failing disk): what it records cannot be told, so no claim is made and the
// file is left as it is.
using Look = sys::Result<std::optional<Record>>;

class RecordStore {
 public:
  // `home_with_parents`: the home's missing parents may be created with it.
  RecordStore(std::filesystem::path home, bool home_with_parents);

  // Reads the record without a lock; cheap enough for every hook call.
  Look look() const;

  // Whether a claim could be made now; fails as the claim would: a home that cannot be created
  // (a file in its place, a missing parent where none may be made, no right to create it), one
  // this process cannot create files in, a lock file it cannot open, or a lock another process
  // holds for longer than kLockPatience. Leaves nothing behind.
  sys::Result<> probe_claim() const;

  // Records `version` and lets `deliver` show the primer, exactly once per version and home.
  //
  // Calling sequence (all of it under the lock, so no other claim decides in between):
  //   1. the home is made when missing (for its owner alone) and the lock taken;
  //   2. what a writer that died mid-write left is cleared away;
  //   3. the record is read again: a version recorded already ends the claim (kClaimedElsewhere,
  //      `deliver` not called);
  //   4. the old record is written again beside it, ready to be put back; the new record,
  //      keeping the versions the old one showed, replaces the old one;
  //   5. `deliver` shows the primer and says whether it arrived (kDelivered); when it did not,
  //      what the record replaced (the earlier record, by a move; or no file) is put back, so
  //      that the next call offers the primer again (kTakenBack), or, when even that fails,
  //      kNotTakenBack says why.
  // From step 4 until the record is put back, or after a delivery to the end of the process, the
  // signals that ask the process to stop are held, so that a polite kill cannot fall between
  // record and answer, nor turn a delivered answer into one that the host throws away.
  //
  // Errors are returned, never thrown (running out of memory is): kLockBusy when another call
  // holds the lock past kLockPatience; kRecordUnreadable when the record there cannot be read
  // (it is left as it is); kNotRecorded when the home, the lock file or the record cannot be
  // made or written (the old record is then untouched and `deliver` not called). Each comes with
  // the system's code and "cannot <verb> <thing>: <reason>".
  Claim claim(std::string_view version, const std::function<bool()>& deliver) const;

  // Forgets the record under the lock, so that the next call offers the primer again. Nothing
  // to do when the home or the record is missing; a home that is not a directory is a failure.
  sys::Result<> forget() const;

 private:
  static Look look_at(const sys::Result<std::optional<std::string>>& file);

  std::filesystem::path home_;
  bool home_with_parents_;
  std::filesystem::path record_path_;
};

}  // namespace kib::store
