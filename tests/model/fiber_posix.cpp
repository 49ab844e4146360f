/*
 * Implements fibers by swapping between two saved contexts, the fiber's own and that of whoever
 * resumed it. start() stores a body, resume() switches to the fiber's stack, and run_bodies calls
 * the body there until it yields or returns. The loop in run_bodies outlives each body, which lets
 * one stack serve many.
 */
#include <ucontext.h>

#include <cstddef>
#include <vector>

#include "model/fiber.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace kib::model {
namespace {

// Large enough for kib's calls and what the C++ library does under them, sanitized too.
constexpr std::size_t kStackBytes = std::size_t{1024} * 1024;

}  // namespace

struct Fiber::Native {
  ucontext_t self{};
  // Saved afresh by each resume(), so a yield goes back to the latest resumer.
  ucontext_t caller{};
  std::vector<char> stack = std::vector<char>(kStackBytes);
  std::function<void()> body;
  // AddressSanitizer must be told of every change of stack.
  void* fake_stack = nullptr;
  const void* caller_bottom = nullptr;
  std::size_t caller_size = 0;
};

namespace {

// run_bodies takes no arguments and yield() is static, so both find the running fiber here.
thread_local Fiber::Native* t_current = nullptr;

void entering(Fiber::Native& fiber) {
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_finish_switch_fiber(fiber.fake_stack, &fiber.caller_bottom, &fiber.caller_size);
#else
  (void)fiber;
#endif
}

void leaving(Fiber::Native& fiber) {
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_start_switch_fiber(&fiber.fake_stack, fiber.caller_bottom, fiber.caller_size);
#else
  (void)fiber;
#endif
  // Returns only when the fiber is resumed again, which is why entering() follows it.
  swapcontext(&fiber.self, &fiber.caller);
  entering(fiber);
}

void run_bodies() {
  Fiber::Native& fiber = *t_current;
  entering(fiber);
  for (;;) {
    try {
      fiber.body();
    } catch (...) {
    }
    // Cleared before the switch, so idle() is already true when resume() returns.
    fiber.body = nullptr;
    leaving(fiber);
  }
}

}  // namespace

Fiber::Fiber() : native_(std::make_unique<Native>()) {
  getcontext(&native_->self);
  native_->self.uc_stack.ss_sp = native_->stack.data();
  native_->self.uc_stack.ss_size = native_->stack.size();
  // With no successor context, returning from run_bodies would end the thread; its loop never
  // returns.
  native_->self.uc_link = nullptr;
  makecontext(&native_->self, run_bodies, 0);
}

Fiber::~Fiber() = default;

void Fiber::start(std::function<void()> body) {
  native_->body = std::move(body);
}

void Fiber::resume() {
  if (!native_->body) {
    return;
  }
  // Restored afterwards, so a body may itself resume another fiber.
  Native* const previous = t_current;
  t_current = native_.get();
#if defined(__SANITIZE_ADDRESS__)
  void* fake_stack = nullptr;
  __sanitizer_start_switch_fiber(&fake_stack, native_->stack.data(), native_->stack.size());
  swapcontext(&native_->caller, &native_->self);
  __sanitizer_finish_switch_fiber(fake_stack, nullptr, nullptr);
#else
  swapcontext(&native_->caller, &native_->self);
#endif
  t_current = previous;
}

bool Fiber::idle() const {
  return !native_->body;
}

void Fiber::yield() {
  leaving(*t_current);
}

}  // namespace kib::model
