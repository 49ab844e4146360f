/*
 * Schedules several calls, each on its own fiber, over a machine kept in memory, so that one call
 * at a time takes one step. start() brings the new calls to their first step, then resumes
 * whichever call decide() picked. A call that reaches step() parks itself and runs decide() on its
 * own fiber, which lists the possible moves with options() and replays or extends the trail. A run
 * ends when the calls are done, at a state whose state_hash() was seen before, or at a violation;
 * calls still unfinished are then marked dead and resumed so that their code returns. Files, input
 * and locks are set up before run(), and run_alone() afterwards works on what run() left.
 */
#include "model/simulation.hpp"

#include <algorithm>
#include <utility>

namespace kib::model {
namespace {

// Set by start() and cleared by the destructor; current() dereferences it unchecked, so it may be
// called only in between, and for one simulation at a time.
Simulation* g_simulation = nullptr;

// Where each call's clock starts.
constexpr std::int64_t kClockStart = 3'600'000'000'000;

// The result depends on the order in which values are mixed in, so whatever must compare equal
// regardless of order has to be sorted first.
std::uint64_t mix(std::uint64_t seed, std::uint64_t value) {
  std::uint64_t x = seed ^ (value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2));
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

std::uint64_t text_hash(std::string_view text) {
  return std::hash<std::string_view>{}(text);
}

// Names a node by who made it and when, not by address. The third node of call 0 gives (0 + 1) *
// 1000 + 3 = 1003, and the third set-up node, whose creator is -1, gives 3. The values stay
// distinct while each creator makes fewer than 1000 nodes.
std::uint64_t identity(const Node& node) {
  return static_cast<std::uint64_t>(node.creator + 1) * 1000 +
         static_cast<std::uint64_t>(node.serial);
}

// Temporary names are random: a state is the same whatever names its temporaries drew.
std::uint64_t name_hash(const std::string& name, const Node& node) {
  constexpr std::string_view kTemporary = ".kib-tmp";
  // For a temporary, the directory and the node's identity stand in for the name: "/d/x.kib-tmp"
  // made as call 0's first node hashes "/d" with 1001.
  if (name.ends_with(kTemporary)) {
    return mix(text_hash(name.substr(0, name.rfind('/'))), identity(node));
  }
  return text_hash(name);
}

}  // namespace

// What the scheduler knows about one call. Its id is its index both in calls_ and in fibers_, and
// calls_ owns it through a pointer, so references to it survive when calls_ grows.
struct Simulation::Call {
  int id = -1;
  // True while the call waits in step() for its turn; options() offers nothing for a call that is
  // not parked.
  bool parked = false;
  // Set when the body has returned or thrown, which a dead call also reaches once it has wound
  // down.
  bool finished = false;
  // From here on each step() returns a turn that is not alive, and the call gets no more moves.
  bool dead = false;
  // The step it waits to take.
  std::string next_what;
  std::string next_path;
  Visibility next_visibility = Visibility::kShared;
  // The node whose lock the waiting step needs, or null; options() holds the call back while
  // another call's handle has that lock.
  const Node* waits_for = nullptr;
  // With 2, the schedule may let the step fail as a delivery (fails); with 1, it may let it fail
  // with an I/O error (errs), if the budget allows failing steps.
  int outcomes = 1;
  // Written by decide() with the chosen option and read by step() when the call goes on.
  bool fails = false;
  bool errs = false;

  // Hash of the steps taken and what they returned. It stands for the fiber's own stack and locals
  // in state_hash(), which cannot look into them.
  std::uint64_t history = 0;
  int steps = 0;
  int nodes_made = 0;
  int handles_made = 0;
  std::int64_t clock = kClockStart;
  enum class Answer { kNotYet, kFailed, kDelivered } answer = Answer::kNotYet;
  std::string answers_with;    // the version its answer carries
  std::string answered;        // the version of the answer written
  std::size_t input_read = 0;  // of its standard input
  bool record_unseen = false;  // the record holds what it wrote, and no answer reached the host
  int claim_epoch = -1;        // resets done when it put its version in the record
  bool forgets = false;        // a reset, not a hook call
};

// replayed_ keeps the trail's length from before the run. decide() compares against it, because
// the trail itself grows as new choices are added.
Simulation::Simulation(std::vector<Fiber>& fibers, std::vector<Choice>& trail,
                       std::unordered_set<std::uint64_t>& seen, FaultBudget budget,
                       bool moves_open_files, Pruning pruning)
    : fibers_(fibers),
      trail_(trail),
      seen_(seen),
      replayed_(trail.size()),
      budget_(budget),
      moves_open_files_(moves_open_files),
      pruning_(pruning) {}

Simulation::~Simulation() {
  g_simulation = nullptr;
}

void Simulation::add_directory(const std::string& path) {
  names_[path] = new_node(true);
}

void Simulation::add_file(const std::string& path, std::string content, bool unreadable) {
  std::shared_ptr<Node> node = new_node(false);
  node->content = std::move(content);
  node->unreadable = unreadable;
  names_[path] = std::move(node);
}

void Simulation::add_program(const std::string& path, std::string content, Script script) {
  add_file(path, std::move(content));
  names_.at(path)->executable = true;
  scripts_[path] = std::move(script);
}

const Simulation::Script* Simulation::script(const std::string& path) const {
  const auto found = scripts_.find(path);
  return found == scripts_.end() ? nullptr : &found->second;
}

// Stored as an absolute instant, since each call's clock begins at kClockStart. at() throws for a
// path that was not added, and adding the file again afterwards would put a new node without the
// hold in its place.
void Simulation::hold_lock(const std::string& path, std::chrono::nanoseconds until) {
  names_.at(path)->held_until = kClockStart + until.count();
}

// Each entry holds the total bytes by its instant: "ab" after 0 and "cde" after 5 give sizes 2 and
// 5. The arrivals must be in time order, as unread_input() and next_arrival() walk them from the
// front.
void Simulation::set_input(const std::vector<Arrival>& arrivals, bool ends) {
  input_.clear();
  input_arrivals_.clear();
  for (const Arrival& arrival : arrivals) {
    input_ += arrival.bytes;
    input_arrivals_.emplace_back(kClockStart + arrival.after.count(), input_.size());
  }
  input_ends_ = ends;
}

void Simulation::set_output_taken_after(std::optional<std::chrono::nanoseconds> after) {
  output_taken_from_ = after ? std::optional(kClockStart + after->count()) : std::nullopt;
}

// Serials count per creator, not over the whole run, so a call's nodes get the same identity
// whichever way the calls are interleaved. A negative running_ means the starting state is being
// set up.
std::shared_ptr<Node> Simulation::new_node(bool directory) {
  auto node = std::make_shared<Node>();
  node->directory = directory;
  if (running_ >= 0) {
    node->creator = running_;
    node->serial = ++me().nodes_made;
  } else {
    node->serial = ++setup_nodes_;
  }
  return node;
}

void Simulation::run(const std::vector<std::function<void()>>& calls) {
  start(calls, false);
}

void Simulation::run_alone(const std::function<void()>& call) {
  // run() leaves over_ set, and decide() refuses to go on while it is.
  over_ = false;
  start({call}, true);
}

void Simulation::start(const std::vector<std::function<void()>>& calls, bool alone) {
  g_simulation = this;
  const std::size_t first = calls_.size();
  alone_ = alone;
  for (const std::function<void()>& body : calls) {
    auto call = std::make_unique<Call>();
    call->id = static_cast<int>(calls_.size());
    Call* const raw = call.get();
    // Started under the index the call is about to take in calls_, which is why push_back comes
    // after it. What a dead call throws as a std::exception is dropped, because its steps were
    // made to fail while it wound down.
    fibers_.at(calls_.size()).start([this, raw, body] {
      try {
        body();
      } catch (const std::exception& error) {
        if (!raw->dead) {
          violate("call " + std::to_string(raw->id) + " threw: " + error.what());
        }
      } catch (...) {
        violate("call " + std::to_string(raw->id) + " threw");
      }
      finish_call(*raw);
    });
    calls_.push_back(std::move(call));
  }
  // Each call goes as far as its first step.
  starting_ = true;
  // While starting_ is set, step() yields without calling decide(). Otherwise the first call would
  // choose a move before the others had parked, and they would be missing from the options.
  for (std::size_t i = first; i < calls_.size(); ++i) {
    resume(*calls_[i]);
    if (!calls_[i]->parked && !calls_[i]->finished) {
      violate("call " + std::to_string(i) + " could not run");
      end_run();
    }
  }
  starting_ = false;
  // A call that takes a step chooses the next move itself, and goes on without a switch when it
  // is its own; it comes back here when another call's turn comes, or when it has finished.
  bool go = decide();
  while (go) {
    Call& call = *calls_[static_cast<std::size_t>(next_)];
    call.parked = false;
    // Cleared so that, after resume(), it tells whether the call left a choice behind. If call 0
    // runs to its next step and picks call 1 there, decided_ is true and the loop goes straight to
    // call 1; if call 0 finished, it is false and decide() is asked here.
    decided_ = false;
    resume(call);
    // A call that chose its own death inside its step has already chosen who moves next: asking
    // again would find this state seen and end a run that has only begun.
    go = !over_ && (decided_ || decide());
  }
  // What is left winds down, its steps all failing.
  for (const std::unique_ptr<Call>& call : calls_) {
    if (!call->finished) {
      call->dead = true;
      resume(*call);
    }
  }
  running_ = -1;
}

// The previous value is restored rather than -1, because crash() can resume one call from inside
// another call's step, and me() must then mean the outer call again.
void Simulation::resume(Call& call) {
  const int before = running_;
  running_ = call.id;
  fibers_.at(static_cast<std::size_t>(call.id)).resume();
  running_ = before;
}

Simulation& Simulation::current() {
  return *g_simulation;
}

Simulation::Call& Simulation::me() {
  return *calls_[static_cast<std::size_t>(running_)];
}

// An answer counts as delivered here and not when it was written, so a call that dies between the
// two delivers nothing.
void Simulation::finish_call(Call& call) {
  call.finished = true;
  if (call.dead) {
    return;  // what it held went when it died
  }
  if (call.answer == Call::Answer::kDelivered) {
    delivered_.push_back({call.answered, call.claim_epoch});
    call.record_unseen = false;
  }
  close_all(call);
}

void Simulation::close_all(const Call& call) {
  // As the kernel does for a process that ends: its files close, and its locks go with them.
  for (auto it = handles_.begin(); it != handles_.end();) {
    // close() erases this entry from the map, so the loop moves on before calling it.
    const auto here = it++;
    if (here->second.call == call.id) {
      close(here->first);
    }
  }
}

std::optional<std::string> Simulation::env(const std::string& name) const {
  const auto found = env_.find(name);
  return found == env_.end() ? std::nullopt : std::optional<std::string>(found->second);
}

void Simulation::fail_step(std::size_t number, std::error_code error) {
  failing_steps_[number] = error;
}

// Sizes are running totals, so the last entry whose instant has come gives all that arrived. With
// totals 2 at 0 and 5 at 5, a call at 5 that has read 1 byte gets the 4 bytes from offset 1. The
// view points into input_ and holds until that changes.
std::string_view Simulation::unread_input() {
  std::size_t arrived = 0;
  for (const auto& [instant, size] : input_arrivals_) {
    if (instant <= me().clock) {
      arrived = size;
    }
  }
  const std::size_t read = std::min(me().input_read, arrived);
  return std::string_view(input_).substr(read, arrived - read);
}

std::optional<std::int64_t> Simulation::next_arrival() {
  for (const auto& [instant, size] : input_arrivals_) {
    if (instant > me().clock) {
      return instant;
    }
  }
  return std::nullopt;
}

void Simulation::consume_input(std::size_t size) {
  me().input_read += size;
}

void Simulation::changed(const std::string& path) {
  Call& call = me();
  if (path != watched_) {
    return;
  }
  if (call.forgets) {
    // Looks the path up in names_, so the caller must have made its change before it reports it; a
    // reset that replaced the record instead of removing it does not count.
    forgotten_ += names_.contains(path) ? 0 : 1;
  } else if (call.answer != Call::Answer::kDelivered) {
    // The first change records the call's version; after a failed answer, a change puts the old
    // record back.
    call.record_unseen = call.answer == Call::Answer::kNotYet;
    // Taken at the first change and then kept: a claim made after one reset has epoch 1, even if
    // another reset follows before the answer goes out.
    if (call.record_unseen && call.claim_epoch < 0) {
      call.claim_epoch = forgotten_;
    }
  }
}

bool Simulation::alive() {
  return !me().dead;
}

// Returns once the call may act, or with a turn that is not alive. Callers must check alive first
// and leave the machine untouched when it is false, since a dead call's handles are already
// closed.
Simulation::Turn Simulation::step(std::string_view what, const std::string& path,
                                  Visibility visibility, const Node* lock_node, int outcomes) {
  Call& call = me();
  if (call.dead) {
    return {};
  }
  if (++call.steps > kMaxStepsPerCall) {
    violate("call " + std::to_string(call.id) + " took more than " +
            std::to_string(kMaxStepsPerCall) + " steps");
    call.dead = true;
    end_run();
    return {};
  }
  step_names_.emplace_back(what);
  // The name was just added, so size() - 1 is this step's number. A step failed this way returns
  // at once: it offers no turn, adds nothing to the trail and does not use up the fault budget.
  if (const auto failing = failing_steps_.find(step_names_.size() - 1);
      failing != failing_steps_.end()) {
    call.history = mix(call.history, 3);
    return {true, false, failing->second};
  }
  // Filled in before decide(), which reads these fields for this call as well, through options()
  // and state_hash().
  call.parked = true;
  call.next_what = what;
  call.next_path = path;
  call.next_visibility = visibility;
  call.waits_for = lock_node;
  call.outcomes = outcomes;
  // The call yields at the start, when the run is over, or when another call moves next. If
  // decide() chose this call's own death it does not yield: it winds down right away, and start()
  // finds the next mover already chosen.
  if (starting_ || !decide() || next_ != call.id) {
    if (!call.dead) {
      Fiber::yield();
    }
  } else {
    decided_ = false;  // its own move: it goes on
  }
  call.parked = false;
  // Another call's decide() may have killed this one while it was parked; crash() then resumes it
  // here.
  if (call.dead) {
    return {};
  }
  // The outcome goes in with the name, so a step that failed and the same step that worked lead to
  // different states.
  call.history = mix(mix(call.history, text_hash(what)), call.fails ? 2 : call.errs ? 3 : 1);
  if (std::exchange(call.errs, false)) {
    return {true, false, std::make_error_code(std::errc::io_error)};
  }
  return {true, call.fails, {}};
}

// Whatever a step read and the call may act on must be passed in here. Two calls that saw
// different data would otherwise hash alike, and a run could be cut short at a state that is
// really new.
void Simulation::observe(std::uint64_t result) {
  Call& call = me();
  call.history = mix(call.history, result);
}

bool Simulation::record_unseen() {
  return me().record_unseen;
}

void Simulation::answers_with(std::string version) {
  me().answers_with = std::move(version);
}

void Simulation::forgets() {
  me().forgets = true;
}

std::error_code Simulation::answer(std::string_view data) {
  // A notice for the person carries no primer: it is output, and no answer is delivered by it.
  const bool notice = data.starts_with("{\"systemMessage\"");
  const Turn turn =
      step(notice ? "write notice" : "write stdout", "", Visibility::kShared, nullptr, 2);
  if (!turn.alive) {
    return std::make_error_code(std::errc::io_error);
  }
  if (turn.error) {
    return turn.error;
  }
  Call& call = me();
  if (turn.fails) {
    // changed() reads this: after a failed answer, the next change to the record counts as putting
    // the old one back and clears record_unseen.
    call.answer = Call::Answer::kFailed;
    return std::make_error_code(std::errc::broken_pipe);
  }
  output_ += data;
  if (notice) {
    return {};
  }
  call.answer = Call::Answer::kDelivered;
  call.answered = call.answers_with;
  return {};
}

std::intptr_t Simulation::open(std::shared_ptr<Node> node, const std::string& path, bool append) {
  Call& call = me();
  // The second handle of call 1 is (1 + 1) * 1000 + 2 = 2002. handles_made only grows, so a closed
  // number is not given out again to the same call, and the numbers do not depend on how calls
  // interleave.
  const std::intptr_t number = (call.id + 1) * 1000 + ++call.handles_made;
  handles_[number] = Handle{call.id, std::move(node), path, 0, append, 0};
  return number;
}

// Null for a number that is closed or belongs to another call than the running one.
Handle* Simulation::handle(std::intptr_t number) {
  const auto found = handles_.find(number);
  return found == handles_.end() || found->second.call != running_ ? nullptr : &found->second;
}

// Gives up the lock only if this very handle holds it; an unknown number is ignored. The node
// lives on while a name or another handle shares it.
void Simulation::close(std::intptr_t number) {
  const auto found = handles_.find(number);
  if (found != handles_.end()) {
    if (found->second.node->lock_holder == number) {
      found->second.node->lock_holder = -1;
    }
    handles_.erase(found);
  }
}

std::int64_t& Simulation::clock() {
  return me().clock;
}

// The order is fixed: calls by id, and for each the plain move, then its failure, then its death.
// The trail stores indexes into this list, and run_alone() relies on a plain move coming first.
// Two calls at shared steps with one outcome, a fault left and failing_steps on give 2 * 3 = 6
// options; with no fault left, 2.
std::vector<Simulation::Option> Simulation::options() const {
  std::vector<Option> found;
  // Deaths, failed answers and failed steps draw on one common budget.
  const bool faults_left = crashes_ + failed_deliveries_ + failed_steps_ < budget_.faults;
  const auto offer = [&](const Call& call) {
    if (!call.parked || call.dead || call.finished) {
      return;
    }
    // close() resets lock_holder when it drops a handle, so a holder found here is still in
    // handles_. A lock the call holds itself does not make it wait.
    if (call.waits_for != nullptr && call.waits_for->lock_holder >= 0 &&
        handles_.at(call.waits_for->lock_holder).call != call.id) {
      return;  // waits for the lock; dying there is no different from dying once it has it
    }
    found.push_back({call.id, false, false});
    if (call.outcomes == 2 && faults_left) {
      found.push_back({call.id, false, true});
    }
    // A close that fails loses what was written through it: after a move through the open file
    // (Windows) that would break the record in place, which only a sync before the move could
    // prevent (README, power loss); the fault sweep fails closes on their own.
    if (call.outcomes == 1 && faults_left && budget_.failing_steps && call.next_what != "close") {
      found.push_back({call.id, false, false, true});
    }
    if (faults_left && call.next_visibility != Visibility::kUnseen) {
      found.push_back({call.id, true, false});
    }
  };
  // next_visibility describes the step the last mover waits to take now, not the one it just took.
  // If others cannot see that step, it alone is offered moves.
  if (last_mover_ >= 0 && calls_[last_mover_]->next_visibility != Visibility::kShared &&
      calls_[last_mover_]->parked && !calls_[last_mover_]->dead) {
    offer(*calls_[last_mover_]);
  } else {
    for (const std::unique_ptr<Call>& call : calls_) {
      offer(*call);
    }
  }
  return found;
}

bool Simulation::decide() {
  if (over_) {
    return false;
  }
  // A death takes up a choice in the trail but gives nobody the turn, so the loop then chooses
  // again among the calls that remain.
  for (;;) {
    const bool all_finished =
        std::all_of(calls_.begin(), calls_.end(),
                    [](const std::unique_ptr<Call>& call) { return call->finished || call->dead; });
    if (all_finished) {
      if (!alone_) {
        completed_ = !violation_;
      }
      over_ = true;
      return false;
    }
    std::vector<Option> choices = options();
    // Keeps the plain move and drops faults; this path leaves the trail and the seen states alone.
    if (alone_ && !choices.empty()) {
      choices.resize(1);
    }
    if (choices.empty()) {
      std::string waiting;
      for (const std::unique_ptr<Call>& call : calls_) {
        if (call->parked && !call->dead) {
          waiting += " call " + std::to_string(call->id) + " at " + call->next_what + " " +
                     call->next_path + ";";
        }
      }
      violate("no call can go on, and not all have finished:" + waiting);
      end_run();
      return false;
    }
    std::size_t taken = 0;
    if (!alone_) {
      // Only states past the replayed choices are looked up: earlier runs already put the replayed
      // ones in seen_, and the run would stop at its first step. The insert comes first in the
      // condition, so seen_ collects states with Pruning::kNone too.
      if (depth_ >= replayed_) {
        if (!seen_.insert(state_hash()).second && pruning_ == Pruning::kAtSeenStates) {
          end_run();
          return false;
        }
        if (state_check) {
          if (std::optional<std::string> wrong = state_check(*this)) {
            violate(*wrong);
            end_run();
            return false;
          }
        }
        // A new choice begins with option 0; count records how many there were, so that a later
        // replay can tell whether it meets the same list.
        trail_.push_back({0, choices.size()});
      } else if (trail_[depth_].count != choices.size()) {
        violate("a replayed run went another way: the model is not deterministic");
        end_run();
        return false;
      }
      taken = trail_[depth_].taken;
      ++depth_;
    }
    const Option chosen = choices[taken];
    Call& call = *calls_[static_cast<std::size_t>(chosen.call)];
    if (chosen.crash) {
      steps_.push_back("call " + std::to_string(call.id) + " dies before " + call.next_what + " " +
                       call.next_path);
      crash(call);
      continue;
    }
    steps_.push_back("call " + std::to_string(call.id) + ": " + call.next_what + " " +
                     call.next_path + (chosen.fails || chosen.errs ? " (fails)" : ""));
    if (chosen.fails) {
      ++failed_deliveries_;
    }
    if (chosen.errs) {
      ++failed_steps_;
    }
    call.fails = chosen.fails;
    call.errs = chosen.errs;
    next_ = call.id;
    last_mover_ = call.id;
    decided_ = true;
    return true;
  }
}

void Simulation::crash(Call& call) {
  ++crashes_;
  if (call.record_unseen) {
    died_before_answering_ = true;
  }
  call.dead = true;
  // Done here because finish_call() returns early for a dead call. Its locks must be free before
  // the next options() call, or those waiting for them would be held back.
  close_all(call);  // its temporaries stay
  // It winds down now, every step failing; the call that chose its own death winds down as it
  // returns from its step.
  if (call.id != running_) {
    resume(call);
  }
}

void Simulation::end_run() {
  over_ = true;
}

void Simulation::violate(std::string what) {
  // The first violation is kept; what goes wrong afterwards, such as while calls wind down, does
  // not replace it.
  if (!violation_) {
    violation_ = std::move(what);
  }
}

// Two runs that reach the same value are taken to have the same future, so anything that can
// change what a call does or what options() offers belongs in here.
std::uint64_t Simulation::state_hash() const {
  std::uint64_t hash = 1;
  for (const auto& [name, node] : names_) {
    hash = mix(hash, name_hash(name, *node));
    hash = mix(hash, identity(*node));
    hash = mix(hash, node->directory ? 1 : 2);
    hash = mix(hash, node->unreadable ? 1 : 2);
    hash = mix(hash, text_hash(node->content));
    hash = mix(hash, static_cast<std::uint64_t>(node->lock_holder) + 1);
  }
  for (const auto& [number, handle] : handles_) {
    hash = mix(hash, static_cast<std::uint64_t>(number));
    hash = mix(hash, identity(*handle.node));
    hash = mix(hash, handle.position);
    hash = mix(hash, static_cast<std::uint64_t>(handle.writes));
  }
  for (const std::unique_ptr<Call>& call : calls_) {
    // A dead call may not have wound down yet; only that it died counts.
    hash =
        call->dead
            ? mix(hash, 4)
            : mix(mix(mix(hash, call->history), (call->parked ? 1 : 0) | (call->finished ? 2 : 0) |
                                                    (call->record_unseen ? 16 : 0)),
                  (static_cast<std::uint64_t>(call->claim_epoch) + 1) * 0x10000 +
                      static_cast<std::uint64_t>(call->clock));
  }
  std::vector<std::uint64_t> delivered;
  delivered.reserve(delivered_.size());
  for (const Delivery& delivery : delivered_) {
    delivered.push_back(
        mix(text_hash(delivery.version), static_cast<std::uint64_t>(delivery.epoch) + 1));
  }
  // The order of deliveries does not matter to the state, but mix() depends on order; sorted, A
  // then B hashes the same as B then A.
  std::sort(delivered.begin(), delivered.end());
  for (const std::uint64_t delivery : delivered) {
    hash = mix(hash, delivery);
  }
  hash = mix(hash, static_cast<std::uint64_t>(forgotten_));
  // With a single fault the cases stay apart: a failed step adds 64, a death 4, or 5 if it left
  // the record unseen, and a failed answer 2.
  hash = mix(hash, static_cast<std::uint64_t>(failed_steps_) * 64 +
                       static_cast<std::uint64_t>(crashes_) * 4 +
                       static_cast<std::uint64_t>(failed_deliveries_) * 2 +
                       (died_before_answering_ ? 1 : 0));
  // The same files and calls offer fewer options while the last mover must go on alone, so that is
  // part of the state. Adding 1 to its id keeps call 0 apart from the 0 that means no such call.
  const bool own_step = last_mover_ >= 0 && !calls_[last_mover_]->dead &&
                        calls_[last_mover_]->next_visibility != Visibility::kShared;
  return mix(hash, own_step ? static_cast<std::uint64_t>(last_mover_ + 1) : 0);
}

std::string Simulation::steps_taken() const {
  std::string text;
  for (const std::string& line : steps_) {
    text += "  " + line + "\n";
  }
  return text;
}

// Nothing for a missing name or a directory, but an empty string for an empty file. A file marked
// unreadable still gives its content here.
std::optional<std::string> Simulation::content(const std::string& path) const {
  const auto found = names_.find(path);
  if (found == names_.end() || found->second->directory) {
    return std::nullopt;
  }
  return found->second->content;
}

std::vector<std::string> Simulation::names_in(const std::string& dir) const {
  std::vector<std::string> found;
  const std::string prefix = dir + "/";
  for (const auto& [name, node] : names_) {
    // Direct children only: for "/a", the name "/a/b" gives "b", while "/a/b/c" has a further
    // slash and is left out. A missing directory and an empty one both give an empty list.
    if (name.starts_with(prefix) && name.find('/', prefix.size()) == std::string::npos) {
      found.push_back(name.substr(prefix.size()));
    }
  }
  return found;
}

}  // namespace kib::model
