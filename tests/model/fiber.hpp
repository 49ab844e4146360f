// A function run on a stack of its own, in turns with the code that resumes it, on one thread:
// each resume() runs it until it yields or returns. A fiber is kept for many functions, one after
// another, so that its stack is made once (ucontext on POSIX, the system's fibers on Windows).
#pragma once

#include <functional>
#include <memory>

namespace kib::model {

class Fiber {
 public:
  Fiber();
  ~Fiber();
  Fiber(const Fiber&) = delete;
  Fiber& operator=(const Fiber&) = delete;

  // Gives the fiber `body` to run from the next resume(); the fiber must be idle. What the body
  // throws is swallowed: it should catch what it expects.
  void start(std::function<void()> body);
  // Runs the body until it calls yield() or returns.
  void resume();
  // Whether the body has returned (or none was given).
  bool idle() const;
  // From inside a body: back to the code that resumed it.
  static void yield();

  // The system's part, defined by each system's unit.
  struct Native;

 private:
  std::unique_ptr<Native> native_;
};

}  // namespace kib::model
