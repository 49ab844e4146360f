// A simulated machine for kib's portable units: an in-memory file system (files, directories,
// renames, locks that die with their holder, writes that stop part-way) and scripted programs
// (each run whole at its start, through pipes that then hold all it wrote) shared by a few calls,
// each on a fiber of its own, and a scheduler that lets one call at a time take one step: one
// single attempt of the system seam (sys/native.hpp), which simulated_native.cpp implements over
// this class. Which call moves next, whether it dies instead, and whether its answer fails are
// choices, taken from a trail that the explorer (explorer.hpp) walks depth first.
//
// A step that no other call can observe (a read or write on the call's own open file, closing
// one that holds no lock) offers no other call a turn, only, where it changes the file, the
// choice of dying there; every other step offers all calls. A lock attempt while another call holds
// the lock waits for it: a call that can never go on is reported, as is any call that takes more
// than a bound of steps. A call that reads its standard input after it has put its version in the
// record, and before its answer went out, is reported: the moment in which a death leaves a
// primer recorded and unseen must hold nothing that can wait.
//
// Why what the explorer leaves out loses nothing it claims:
// - A step no other call can observe commutes with every other call's step, so offering others a
//   turn only before observable steps reaches every state an interleaving of all steps reaches.
// - A death is offered only before a step that others can see or that writes: dying before a read
//   is dying before the next such step, as a read changes nothing and a dead call's later steps
//   all fail. A call waiting for a lock is not killed there: that is dying once it has the lock,
//   before its next step, as the lock goes with it.
// - A run stops at a state an earlier run reached: the state is every file, every open handle,
//   each call's steps and what they returned, the versions delivered and the faults used, which
//   is all a run's future depends on. Checked: on a start small enough to run every schedule
//   whole, the same states are reached (claim_model_test).
// - Locks are waited for without end: a lock held past a call's patience (a claim's kLockBusy; the
// call
//   log's 5 ms, after which a call writes no line) is left to the process tests, which hold one
//   for real.
// - The clocks are the call's own: the steady one moves only by the call's pauses, and the time
//   of day is a fixed day moved on by it, so a run's files (the call log's lines) are the same
//   each time it runs.
// - One fault a run (FaultBudget) is a bound, not a proof: the fault sweep tries pairs for one
//   call alone.
//
// The model is compiled with its own copy of kib's portable units, in their own namespace, so
// that the unit tests' real ones keep the real system.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "model/fiber.hpp"

namespace kib::model {

// One choice of a run: the option taken, of how many.
struct Choice {
  std::size_t taken = 0;
  std::size_t count = 0;
};

// How many faults a run may have: calls that die, answers that cannot be written and, with
// `failing_steps`, any other step but a close that fails (with EIO), together.
struct FaultBudget {
  int faults = 1;
  bool failing_steps = false;
};

// Whether a run stops at a state an earlier run reached (everything after it is explored from
// there), or goes on: every schedule whole, for checking that stopping loses nothing.
enum class Pruning { kAtSeenStates, kNone };

// A file or directory.
struct Node {
  bool directory = false;
  std::string content;
  bool unreadable = false;      // opening it is refused
  bool executable = false;      // a program this user may start (add_program)
  int creator = -1;             // the call that made it; -1: there from the start
  int serial = 0;               // the how-manieth node its creator made
  int lock_holder = -1;         // the handle that holds its lock, or -1
  std::int64_t held_until = 0;  // another process holds its lock until this instant
};

// An open file of a call.
struct Handle {
  int call = -1;
  std::shared_ptr<Node> node;
  std::string path;
  std::size_t position = 0;
  bool append = false;
  int writes = 0;
  // Where its first write began: what lies beyond is lost when its close fails.
  std::size_t written_from = std::string::npos;
};

class Simulation {
 public:
  static constexpr int kMaxStepsPerCall = 400;

  // `trail`: the choices to replay, extended by this run's own; `seen`: the states of earlier
  // runs, at which this run stops once it is past its replayed choices, as `pruning` says.
  // The calls run on `fibers`: one each, the last for run_alone().
  Simulation(std::vector<Fiber>& fibers, std::vector<Choice>& trail,
             std::unordered_set<std::uint64_t>& seen, FaultBudget budget, bool moves_open_files,
             Pruning pruning = Pruning::kAtSeenStates);
  ~Simulation();
  Simulation(const Simulation&) = delete;
  Simulation& operator=(const Simulation&) = delete;

  // The starting state, before run().
  void add_directory(const std::string& path);
  void add_file(const std::string& path, std::string content, bool unreadable = false);
  // A program at `path` that a call may start (its bytes `content`, for what reads them), which
  // runs as `script` says: from its arguments, the input it was given and how many times it ran
  // before, its exit code and what it writes to each output. A child of the simulated machine
  // runs whole at its start: its outputs hold all it wrote, and it has exited.
  struct Scripted {
    int exit_code = 0;
    std::string out;
    std::string err;
  };
  using Script = std::function<Scripted(const std::vector<std::string>& args,
                                        const std::string& input, int runs_before)>;
  void add_program(const std::string& path, std::string content, Script script);
  // The program at `path`, and how often it ran; nothing when none is there.
  const Script* script(const std::string& path) const;
  int& runs_of(const std::string& path) { return runs_[path]; }
  // Another process, none of the calls, holds the lock of the file at `path` (added before)
  // until `until` after each call's clock started: a call's attempt to lock it fails until then.
  void hold_lock(const std::string& path, std::chrono::nanoseconds until);

  // Runs `calls` side by side under the schedule until all have finished, one has died and the
  // rest finished, a state seen before was reached, or an invariant failed.
  void run(const std::vector<std::function<void()>>& calls);
  // Runs one more call alone, without choices or faults.
  void run_alone(const std::function<void()>& call);

  // What the calls have besides the files: each its own standard input, a pipe that holds
  // `payload` and then ends, or that `arrivals` reach in order, each `after` its call's clock
  // started, and that then ends, or is left open unless `ends`; what they wrote to standard output
  // and error, together; and their environment.
  struct Arrival {
    std::chrono::nanoseconds after{0};
    std::string bytes;
  };
  void set_input(std::string payload) { set_input({{{}, std::move(payload)}}, true); }
  void set_input(const std::vector<Arrival>& arrivals, bool ends);
  // Standard input is one end of a socketpair, as the host itself gives it, rather than a pipe.
  void set_input_socket(bool socket) { input_socket_ = socket; }
  bool input_socket() const { return input_socket_; }
  // The host takes what a call writes to standard output only from `after` its call's clock
  // started on (never, for nothing): until then a write there waits.
  void set_output_taken_after(std::optional<std::chrono::nanoseconds> after);
  const std::string& output() const { return output_; }
  const std::string& errors() const { return errors_; }
  void set_env(const std::string& name, std::string value) { env_[name] = std::move(value); }
  std::optional<std::string> env(const std::string& name) const;

  // Fails the step with this number (from 0, counting every call's) with `error` instead of
  // taking it (as often as there are steps to fail); and the names of the steps taken so far, in
  // order, for a sweep to know what there is to fail.
  void fail_step(std::size_t number, std::error_code error);
  const std::vector<std::string>& step_names() const { return step_names_; }

  // Checked at every new state of run(): returns what is wrong, or nothing.
  std::function<std::optional<std::string>(const Simulation&)> state_check;

  // Whether run() ran every call to its end (no state seen before, no violation).
  bool completed() const { return completed_; }
  const std::optional<std::string>& violation() const { return violation_; }
  void violate(std::string what);
  // The steps this run took, one line each, for a report.
  std::string steps_taken() const;

  // The file system now: a file's content, and the names in a directory.
  std::optional<std::string> content(const std::string& path) const;
  std::vector<std::string> names_in(const std::string& dir) const;
  // The answers that reached the host so far, in order: given by a call that then ended. Each
  // with the number of resets (forgets()) that had forgotten the record when its call put its
  // version there (-1: it put none there): a version may reach the host once for each.
  struct Delivery {
    std::string version;
    int epoch = -1;
  };
  const std::vector<Delivery>& delivered() const { return delivered_; }
  // How many times a reset call has forgotten the record so far.
  int forgotten() const { return forgotten_; }
  // The record: a call's changes to it are followed, so that one that dies after putting its
  // version there and before it has ended with its answer given (a host reads no killed hook's
  // answer), or has put the old record back, is known.
  void watch(std::string path) { watched_ = std::move(path); }
  bool died_before_answering() const { return died_before_answering_; }
  int crashes() const { return crashes_; }
  int failed_deliveries() const { return failed_deliveries_; }
  int failed_steps() const { return failed_steps_; }

  // --- For the calls themselves (the simulated system and the scenario's calls). ---

  // The running simulation, and the call that runs.
  static Simulation& current();
  int call() const { return running_; }
  // False once the calling call has died: it winds down without touching the machine.
  bool alive();

  enum class Visibility {
    kUnseen,  // changes nothing a call could see (a read): dying here is dying at the next step
    kOwn,     // changes only the call's own open file (a write)
    kShared,  // anything else
  };
  // One step of the calling call: the call chooses the next move, and waits while it is another
  // call's. Not alive: the call has died and the step must do nothing. `lock` is a node whose
  // lock the step needs (it waits while another holds it); `outcomes` of 2 lets the schedule
  // choose the step's failure.
  struct Turn {
    bool alive = false;
    bool fails = false;
    std::error_code error;  // the failure this attempt gives instead of happening
  };
  Turn step(std::string_view what, const std::string& path, Visibility visibility,
            const Node* lock = nullptr, int outcomes = 1);
  // Notes what a step gave the call: the call's future depends on nothing else.
  void observe(std::uint64_t result);

  // Whether the calling call has put its version in the record, and no answer of its reached the
  // host yet.
  bool record_unseen();
  // The calling call's answer, if it gives one, carries `version`'s primer.
  void answers_with(std::string version);
  // The calling call is `kib primer reset`: its removal of the record is a forgetting.
  void forgets();
  // The calling call writes `data` to standard output, its answer: one step that the schedule may
  // let fail as a host that went away makes it fail. The answer reaches the host when the call
  // ends without dying. A notice for the person (a `systemMessage` line) is output too, and
  // delivers no answer.
  std::error_code answer(std::string_view data);

  // The file system, for the simulated system's steps (only the call whose turn it is touches
  // it).
  std::map<std::string, std::shared_ptr<Node>>& names() { return names_; }
  std::shared_ptr<Node> new_node(bool directory);
  // A new handle of the calling call on `node`; its number for a Stream.
  std::intptr_t open(std::shared_ptr<Node> node, const std::string& path, bool append);
  Handle* handle(std::intptr_t number);
  void close(std::intptr_t number);
  bool moves_open_files() const { return moves_open_files_; }
  // The calling call's clock.
  std::int64_t& clock();
  // The calling call has just replaced or removed the file at `path`.
  void changed(const std::string& path);
  // The calling call's standard input: the bytes that reached it and it has not read yet; when
  // the next bytes reach it, or nothing when no more come; whether the input then ends (or is
  // left open). And its standard error.
  std::string_view unread_input();
  void consume_input(std::size_t size);
  std::optional<std::int64_t> next_arrival();
  // From when the host takes the calling call's standard output; nothing: never.
  std::optional<std::int64_t> output_taken_from() const { return output_taken_from_; }
  bool input_ends() const { return input_ends_; }
  std::string& error_stream() { return errors_; }

 private:
  struct Call;
  struct Option {
    int call = -1;
    bool crash = false;
    bool fails = false;
    bool errs = false;  // the step fails with EIO
  };

  void start(const std::vector<std::function<void()>>& calls, bool alone);
  // Lets `call` run until it waits at its next step or has finished.
  void resume(Call& call);
  void finish_call(Call& call);
  // Chooses the next move; false when the run is over.
  bool decide();
  std::vector<Option> options() const;
  void crash(Call& call);
  void close_all(const Call& call);
  void end_run();
  std::uint64_t state_hash() const;
  Call& me();

  std::vector<Fiber>& fibers_;
  std::vector<Choice>& trail_;
  std::unordered_set<std::uint64_t>& seen_;
  std::size_t replayed_;  // choices of the trail this run replays
  std::size_t depth_ = 0;
  FaultBudget budget_;
  bool moves_open_files_;
  Pruning pruning_;

  std::vector<std::unique_ptr<Call>> calls_;
  bool alone_ = false;
  bool over_ = false;
  bool completed_ = false;
  int running_ = -1;  // the call whose fiber runs
  int next_ = -1;     // the call chosen to move
  bool starting_ = false;
  bool decided_ = false;  // the next move is chosen and not yet taken
  int last_mover_ = -1;

  std::string watched_;
  std::string input_;
  std::vector<std::pair<std::int64_t, std::size_t>> input_arrivals_;  // instant, bytes by then
  bool input_ends_ = true;
  bool input_socket_ = false;
  std::optional<std::int64_t> output_taken_from_ = 0;  // from the start
  std::string output_;
  std::string errors_;
  std::map<std::string, std::string> env_;
  std::map<std::size_t, std::error_code> failing_steps_;
  std::vector<std::string> step_names_;
  std::map<std::string, std::shared_ptr<Node>> names_;
  std::map<std::string, Script> scripts_;
  std::map<std::string, int> runs_;
  std::map<std::intptr_t, Handle> handles_;
  int setup_nodes_ = 0;
  std::vector<Delivery> delivered_;
  int forgotten_ = 0;
  std::vector<std::string> steps_;
  std::optional<std::string> violation_;
  bool died_before_answering_ = false;
  int crashes_ = 0;
  int failed_deliveries_ = 0;
  int failed_steps_ = 0;
};

}  // namespace kib::model
