/*
 * Runs a body of code on a Windows fiber with a stack of its own, so that it can stop half-way and
 * go on later. start() stores the body, resume() switches into it, and control comes back when the
 * body yields or ends.
 */
#include <windows.h>

#include "model/fiber.hpp"

namespace kib::model {
namespace {

constexpr SIZE_T kStackBytes = SIZE_T{1024} * 1024;

}  // namespace

struct Fiber::Native {
  void* self = nullptr;
  void* caller = nullptr;
  std::function<void()> body;
};

namespace {

thread_local Fiber::Native* t_current = nullptr;

void WINAPI run_bodies(void* parameter) {
  Fiber::Native& fiber = *static_cast<Fiber::Native*>(parameter);
  // A fiber function that returns ends its thread, so the loop waits here for the next body
  // instead.
  for (;;) {
    try {
      fiber.body();
    } catch (...) {
    }
    fiber.body = nullptr;
    SwitchToFiber(fiber.caller);
  }
}

}  // namespace

Fiber::Fiber() : native_(std::make_unique<Native>()) {
  native_->self = CreateFiber(kStackBytes, run_bodies, native_.get());
}

Fiber::~Fiber() {
  if (native_->self != nullptr) {
    DeleteFiber(native_->self);
  }
}

void Fiber::start(std::function<void()> body) {
  native_->body = std::move(body);
}

void Fiber::resume() {
  if (!native_->body || native_->self == nullptr) {
    return;
  }
  // The resuming code must be a fiber itself to be switched back to.
  native_->caller = IsThreadAFiber() ? GetCurrentFiber() : ConvertThreadToFiber(nullptr);
  // Kept because resume() may be called from inside another fiber's body.
  Native* const previous = t_current;
  t_current = native_.get();
  SwitchToFiber(native_->self);
  t_current = previous;
}

bool Fiber::idle() const {
  return !native_->body;
}

void Fiber::yield() {
  SwitchToFiber(t_current->caller);
}

}  // namespace kib::model
