// A second mapping of the guest memory file for the JIT's page table, in
// which chosen pages are readable only: the JIT reads them without the
// memory callbacks, and a store to one is caught by a SIGSEGV handler. The
// handler puts a scratch page in its place, so that the store, made again,
// goes there and the guest memory stays as it was, and tells the owner;
// restore() puts the file's page back once the JIT has stopped.
//
// The handler is installed once, after the JIT's own (which would stop the
// process on a fault in translated code that is not its own fastmem access),
// and passes every other fault on to the handler before it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tarn::emu {

class ReadOnlyView {
 public:
  // Called from the signal handler, in the thread that stored.
  using OnStore = void (*)(void* owner, uint32_t addr);

  ReadOnlyView() = default;
  ~ReadOnlyView();
  ReadOnlyView(const ReadOnlyView&) = delete;
  ReadOnlyView& operator=(const ReadOnlyView&) = delete;

  // Reserves the 4 GiB view of fd. False: no room (or too many views), and
  // the owner keeps such pages out of its page table.
  bool open(int fd, OnStore on_store, void* owner);
  // The view's pages come from fd from now on (after the owner moved the
  // guest memory to another file); map() them again.
  void use_file(int fd) { fd_ = fd; }
  // The guest page at addr (a multiple of 4 KiB) is readable in the view.
  bool map(uint32_t page);
  uint8_t* base() const { return base_; }
  // Puts back the file's pages where caught stores went to scratch. False:
  // more went than it kept track of; the owner maps all its pages again.
  bool restore();

 private:
  static constexpr size_t kMaxScratch = 8;
  bool catch_store(uintptr_t at);
  static void on_signal(int sig, void* info, void* context);

  int fd_ = -1;
  uint8_t* base_ = nullptr;
  OnStore on_store_ = nullptr;
  void* owner_ = nullptr;
  uint32_t scratch_[kMaxScratch] = {};
  std::atomic<size_t> scratch_count_{0};
};

}  // namespace tarn::emu
