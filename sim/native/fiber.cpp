// makecontext passes only int arguments, so the fiber being started is handed
// to the trampoline through a static. Every switch is announced to
// AddressSanitizer (start before, finish after) so it tracks which stack is
// live; leaving passes no fake-stack slot, which tells it the fiber is gone.
#include "sim/native/fiber.h"

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define DORN_ASAN_FIBERS 1
#endif

namespace tarn::native {
namespace {
Fiber* g_starting = nullptr;
}

Fiber::Fiber(void* stack, size_t size, Entry entry, void* arg)
    : stack_(stack), size_(size), entry_(entry), arg_(arg) {}

void Fiber::run() {
  if (started_) {
    std::fputs("fiber: run() called twice\n", stderr);
    std::abort();
  }
  started_ = true;
  getcontext(&context_);
  context_.uc_stack.ss_sp = stack_;
  context_.uc_stack.ss_size = size_;
  context_.uc_link = nullptr;
  makecontext(&context_, &Fiber::trampoline, 0);
  g_starting = this;
  running_ = true;
#if DORN_ASAN_FIBERS
  __sanitizer_start_switch_fiber(&caller_fake_stack_, stack_, size_);
#endif
  swapcontext(&caller_, &context_);
#if DORN_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(caller_fake_stack_, nullptr, nullptr);
#endif
  running_ = false;
}

void Fiber::trampoline() {
  Fiber* self = g_starting;
  g_starting = nullptr;
#if DORN_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(nullptr, &self->caller_bottom_, &self->caller_size_);
#endif
  self->entry_(self->arg_);
  self->leave();
}

void Fiber::leave() {
#if DORN_ASAN_FIBERS
  __sanitizer_start_switch_fiber(nullptr, caller_bottom_, caller_size_);
#endif
  swapcontext(&context_, &caller_);
  std::fputs("fiber: resumed after leaving\n", stderr);
  std::abort();
}

}  // namespace tarn::native
