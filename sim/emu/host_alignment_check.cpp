// The host's alignment check for the JIT's fastmem; see the header.
#include "sim/emu/host_alignment_check.h"

#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace tarn::emu {

#if defined(__x86_64__) && defined(__linux__)
#define TARN_HOST_ALIGNMENT_CHECK 1
#endif

#ifdef TARN_HOST_ALIGNMENT_CHECK
namespace {

constexpr uint64_t kAcFlag = uint64_t{1} << 18;  // EFLAGS.AC

uint64_t read_flags() {
  uint64_t f;
  __asm__ volatile("pushfq; popq %0" : "=r"(f));
  return f;
}
void write_flags(uint64_t f) { __asm__ volatile("pushq %0; popfq" : : "r"(f) : "cc", "memory"); }

struct sigaction g_previous_bus;
struct sigaction g_previous_segv;
bool g_installed = false;
std::atomic<uint64_t> g_rounds{0};
std::atomic<uint64_t> g_host_traps{0};  // unaligned accesses trapped in host code
// The code this thread runs with the check, and whether it is out of
// execution (host code it called made an unaligned access).
thread_local const JitCode* t_code = nullptr;
thread_local bool t_suspended = false;

greg_t& flags_of(void* context) {
  return static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EFL];
}
uintptr_t pc_of(void* context) {
  return static_cast<uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
}

void pass_on(const struct sigaction& previous, int sig, siginfo_t* info, void* context) {
  if (previous.sa_flags & SA_SIGINFO) {
    previous.sa_sigaction(sig, info, context);
  } else if (previous.sa_handler == SIG_DFL || previous.sa_handler == SIG_IGN) {
    sigaction(sig, &previous, nullptr);  // the instruction faults again, and ends the process
  } else {
    previous.sa_handler(sig);
  }
}

void on_sigbus(int sig, siginfo_t* info, void* context) {
  write_flags(read_flags() & ~kAcFlag);  // the handler runs with the thread's flag
  greg_t& flags = flags_of(context);
  if (info->si_code != BUS_ADRALN || !(static_cast<uint64_t>(flags) & kAcFlag)) {
    pass_on(g_previous_bus, sig, info, context);
    return;
  }
  if (t_code && t_code->contains(pc_of(context))) {
    // A fastmem access: the fault it stands for (no host address; the JIT's
    // handler goes by the instruction).
    struct sigaction segv {};
    sigaction(SIGSEGV, nullptr, &segv);
    siginfo_t as_fault = *info;
    as_fault.si_signo = SIGSEGV;
    as_fault.si_code = SEGV_ACCERR;
    pass_on(segv, SIGSEGV, &as_fault, context);
    return;
  }
  flags = static_cast<greg_t>(static_cast<uint64_t>(flags) & ~kAcFlag);
  g_host_traps.fetch_add(1, std::memory_order_relaxed);
  if (t_code && !t_suspended) {
    t_suspended = true;
    t_code->set_executable(false);
    g_rounds.fetch_add(1, std::memory_order_relaxed);
  }
}

void on_sigsegv(int sig, siginfo_t* info, void* context) {
  write_flags(read_flags() & ~kAcFlag);  // as in on_sigbus
  const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
  if (t_suspended && t_code && t_code->contains(at) && t_code->contains(pc_of(context))) {
    // Back in the translated code: executable, and checked, again.
    t_suspended = false;
    t_code->set_executable(true);
    flags_of(context) = static_cast<greg_t>(static_cast<uint64_t>(flags_of(context)) | kAcFlag);
    return;
  }
  pass_on(g_previous_segv, sig, info, context);
}

// Whether an unaligned access under the flag really traps. A processor or
// kernel that does not enforce it (CR0.AM off), or an instruction-set
// simulator such as valgrind, would let fastmem make every unaligned guest
// access as the host does, silently; such a host gets the page table.
bool alignment_traps() {
  alignas(8) static const uint8_t bytes[8] = {};
  const uint64_t before = g_host_traps.load();
  uint32_t v;
  write_flags(read_flags() | kAcFlag);
  __asm__ volatile("movl (%1), %0" : "=r"(v) : "r"(bytes + 1) : "memory");
  write_flags(read_flags() & ~kAcFlag);
  (void)v;
  return g_host_traps.load() != before;
}

bool install() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sa.sa_sigaction = on_sigbus;
    if (sigaction(SIGBUS, &sa, &g_previous_bus) != 0) return;
    sa.sa_sigaction = on_sigsegv;
    if (sigaction(SIGSEGV, &sa, &g_previous_segv) != 0) {
      sigaction(SIGBUS, &g_previous_bus, nullptr);
      return;
    }
    if (!alignment_traps()) {
      sigaction(SIGSEGV, &g_previous_segv, nullptr);
      sigaction(SIGBUS, &g_previous_bus, nullptr);
      return;
    }
    g_installed = true;
  });
  return g_installed;
}

// The anonymous executable mappings of this process (where a JIT writes its
// code; a library's code is a file's).
template <class Range>
std::vector<Range> anonymous_code() {
  std::vector<Range> out;
  FILE* maps = std::fopen("/proc/self/maps", "re");
  if (!maps) return out;
  char line[512];
  while (std::fgets(line, sizeof line, maps)) {
    unsigned long begin = 0, end = 0, inode = 0;
    char perms[8] = {};
    int path_at = 0;
    if (std::sscanf(line, "%lx-%lx %7s %*x %*x:%*x %lu %n", &begin, &end, perms, &inode, &path_at) <
        4) {
      continue;
    }
    const char* path = line + path_at;
    if (perms[2] == 'x' && inode == 0 && (*path == '\n' || *path == '\0')) {
      out.push_back({begin, end});
    }
  }
  std::fclose(maps);
  return out;
}

}  // namespace
#endif

bool host_alignment_check_available() {
#ifdef TARN_HOST_ALIGNMENT_CHECK
  return install();
#else
  return false;
#endif
}

JitCode::JitCode() {
#ifdef TARN_HOST_ALIGNMENT_CHECK
  before_ = anonymous_code<Range>();
#endif
}

JitCode::~JitCode() {
#ifdef TARN_HOST_ALIGNMENT_CHECK
  if (t_code == this) {
    t_code = nullptr;
    t_suspended = false;
  }
#endif
}

bool JitCode::find_new_mappings() {
#ifdef TARN_HOST_ALIGNMENT_CHECK
  for (const Range& r : anonymous_code<Range>()) {
    bool old = false;
    for (const Range& b : before_) old = old || (b.begin == r.begin && b.end == r.end);
    if (!old) ranges_.push_back(r);
  }
#endif
  return !ranges_.empty();
}

bool JitCode::contains(uintptr_t at) const {
  for (const Range& r : ranges_) {
    if (at >= r.begin && at < r.end) return true;
  }
  return false;
}

void JitCode::set_executable(bool on) const {
  const int protection = PROT_READ | PROT_WRITE | (on ? PROT_EXEC : 0);
  for (const Range& r : ranges_) {
    // The range is the kernel's, read from /proc/self/maps.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    mprotect(reinterpret_cast<void*>(r.begin), r.end - r.begin, protection);
  }
}

void check_alignment(const JitCode& code) {
#ifdef TARN_HOST_ALIGNMENT_CHECK
  if (t_code != &code) {
    if (t_code && t_suspended) t_code->set_executable(true);
    t_code = &code;
    t_suspended = false;
  }
  write_flags(read_flags() | kAcFlag);
#else
  (void)code;
#endif
}

void stop_checking_alignment() {
#ifdef TARN_HOST_ALIGNMENT_CHECK
  write_flags(read_flags() & ~kAcFlag);
#endif
}

AlignmentUnchecked::AlignmentUnchecked() {
#ifdef TARN_HOST_ALIGNMENT_CHECK
  const uint64_t f = read_flags();
  was_set_ = (f & kAcFlag) != 0;
  if (was_set_) write_flags(f & ~kAcFlag);
#endif
}

AlignmentUnchecked::~AlignmentUnchecked() {
#ifdef TARN_HOST_ALIGNMENT_CHECK
  if (was_set_) write_flags(read_flags() | kAcFlag);
#endif
}

uint64_t host_alignment_rounds() {
#ifdef TARN_HOST_ALIGNMENT_CHECK
  return g_rounds.load(std::memory_order_relaxed);
#else
  return 0;
#endif
}

}  // namespace tarn::emu
