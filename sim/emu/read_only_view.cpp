/*
 * Reserves 4 GiB of inaccessible address space per view, so that a guest address is simply an
 * offset from base_, and fills in file pages one by one. A fault is offered to each registered
 * view in turn; the one whose range holds it swaps in a writable page and records it for
 * restore(). The view table and the saved earlier handler are shared by the whole process.
 */
#include "sim/emu/read_only_view.h"

#include <signal.h>
#include <sys/mman.h>

#include <mutex>

namespace tarn::emu {
namespace {

constexpr uint64_t kSpace = uint64_t{1} << 32;
constexpr uint64_t kPage = 0x1000;

// The views alive, for the handler (which may not lock).
constexpr size_t kMaxViews = 64;
std::atomic<ReadOnlyView*> g_views[kMaxViews];
struct sigaction g_previous;

}  // namespace

ReadOnlyView::~ReadOnlyView() {
  for (auto& v : g_views) {
    // Reset for each slot, since a failed exchange overwrites the expected value.
    ReadOnlyView* self = this;
    v.compare_exchange_strong(self, nullptr);
  }
  if (base_) munmap(base_, kSpace);
}

bool ReadOnlyView::open(int fd, OnStore on_store, void* owner) {
  static std::once_flag installed;
  // Installing twice would save this handler as its own predecessor, and an unclaimed fault would
  // then recurse.
  std::call_once(installed, [] {
    struct sigaction sa {};
    sa.sa_sigaction = [](int sig, siginfo_t* info, void* context) {
      on_signal(sig, info, context);
    };
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGSEGV, &sa, &g_previous);
  });
  void* view = mmap(nullptr, kSpace, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (view == MAP_FAILED) return false;
  base_ = static_cast<uint8_t*>(view);
  fd_ = fd;
  on_store_ = on_store;
  owner_ = owner;
  // Published last, once the fields the handler reads are set.
  for (auto& v : g_views) {
    ReadOnlyView* none = nullptr;
    if (v.compare_exchange_strong(none, this)) return true;
  }
  munmap(base_, kSpace);
  base_ = nullptr;
  return false;
}

bool ReadOnlyView::map(uint32_t page) {
  // Shared, so the view shows what is written to the file through other mappings; the file offset
  // equals the guest address.
  return mmap(base_ + page, kPage, PROT_READ, MAP_SHARED | MAP_FIXED, fd_,
              static_cast<off_t>(page)) != MAP_FAILED;
}

bool ReadOnlyView::catch_store(uintptr_t at) {
  if (!base_ || at < reinterpret_cast<uintptr_t>(base_) ||
      at >= reinterpret_cast<uintptr_t>(base_) + kSpace)
    return false;
  const auto addr = static_cast<uint32_t>(at - reinterpret_cast<uintptr_t>(base_));
  // Address 0x12345 gives page 0x12000.
  const uint32_t page = addr & ~static_cast<uint32_t>(kPage - 1);
  if (mmap(base_ + page, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
           0) == MAP_FAILED) {
    return false;
  }
  size_t n = scratch_count_.load();
  if (n < kMaxScratch) scratch_[n] = page;
  // Counts on past kMaxScratch: a ninth store leaves 9, which makes restore() return false.
  scratch_count_.store(n + 1);
  on_store_(owner_, addr);
  return true;
}

bool ReadOnlyView::restore() {
  size_t n = scratch_count_.exchange(0);
  for (size_t i = 0; i < n && i < kMaxScratch; ++i) map(scratch_[i]);
  return n <= kMaxScratch;
}

void ReadOnlyView::on_signal(int sig, void* raw_info, void* context) {
  auto* info = static_cast<siginfo_t*>(raw_info);
  const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
  for (auto& v : g_views) {
    ReadOnlyView* view = v.load();
    if (view && view->catch_store(at)) return;
  }
  if (g_previous.sa_flags & SA_SIGINFO) {
    g_previous.sa_sigaction(sig, info, context);
  } else if (g_previous.sa_handler == SIG_DFL || g_previous.sa_handler == SIG_IGN) {
    sigaction(SIGSEGV, &g_previous, nullptr);  // the access faults again, and ends the process
  } else {
    g_previous.sa_handler(sig);
  }
}

}  // namespace tarn::emu
