// A one-way coroutine on a stack of our own: the runner switches into it once,
// and it switches back for good when the program's run ends (from any depth:
// the program's frames are simply abandoned, as the device abandons a thread
// the kernel destroyed). ucontext underneath, annotated for AddressSanitizer.
#pragma once

#include <ucontext.h>

#include <cstddef>

namespace tarn::native {

class Fiber {
 public:
  using Entry = void (*)(void* arg);

  // The fiber will run entry(arg) on [stack, stack + size).
  Fiber(void* stack, size_t size, Entry entry, void* arg);
  Fiber(const Fiber&) = delete;
  Fiber& operator=(const Fiber&) = delete;

  // Runs the fiber until it leaves; only once.
  void run();
  // Called on the fiber: returns to run()'s caller and never comes back. An
  // entry function that returns leaves the same way.
  [[noreturn]] void leave();

  bool running() const { return running_; }

 private:
  static void trampoline();

  ucontext_t caller_{};
  ucontext_t context_{};
  void* stack_;
  size_t size_;
  Entry entry_;
  void* arg_;
  bool started_ = false;
  bool running_ = false;
  // AddressSanitizer's view of the caller's stack and its fake stack (used
  // only in the sanitizer build).
  [[maybe_unused]] const void* caller_bottom_ = nullptr;
  [[maybe_unused]] size_t caller_size_ = 0;
  [[maybe_unused]] void* caller_fake_stack_ = nullptr;
};

}  // namespace tarn::native
