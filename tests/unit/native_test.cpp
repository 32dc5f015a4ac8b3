// The host port's seams, with a recording fake of the model and a fake program
// (this test's own dorn_main): start-up, argument words, addresses below
// 4 GiB, the end of a run from any depth, and the host memory checks.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/dvd_hw_reg.h"
#include "kernel/syscall.h"
#include "libc/stdio/vio.h"
#include "reference/device_interface.h"
#include "sim/native/host_memory.h"
#include "sim/native/runner.h"

namespace {

using tarn::platform::CallResult;
using tarn::platform::CpuFigures;
using tarn::platform::GuestMemory;
using tarn::platform::RunEnd;
using tarn::platform::RunFacts;

// One kernel call as the fake saw it. The argument words are copied, because a span only views the
// caller's storage and the tests read them after the run has ended.
struct Call {
  uint32_t number;
  std::vector<uint32_t> args;
};

// Stands in for the model: it logs what reaches it and plays back answers set beforehand. A test
// sets stop_at_call or message before run_program, then reads calls, texts, bus_writes, why and
// detail afterwards.
class FakePlatform final : public tarn::platform::Platform {
 public:
  std::vector<Call> calls;
  std::vector<std::string> texts;
  std::vector<std::pair<uint32_t, uint32_t>> bus_writes;
  // Changed in two places only: kernel_call on DestroyThread, and end_by_cpu. A value still at
  // kRunning after a run means neither happened.
  RunEnd why = RunEnd::kRunning;
  int32_t detail = 0;
  std::string diagnosis;
  size_t stop_at_call = SIZE_MAX;  // answer the call with this index with stop
  uint32_t message = 0;            // what a receive stores in the slot
  GuestMemory* memory = nullptr;

  CallResult kernel_call(uint32_t number, std::span<const uint32_t> args,
                         GuestMemory& mem) override {
    memory = &mem;
    calls.push_back({number, {args.begin(), args.end()}});
    CallResult r;
    // args[1] is the address of the receiver's slot. The store goes through mem, so a slot the
    // memory view can't write turns the answer into -1 instead of touching host memory directly.
    if (number == TARN_CALL_ReceiveMessage && !mem.write_word(args[1], message))
      r.value = 0xFFFFFFFF;
    // Only the reason is recorded; r.stop stays false. That lets a test show that DestroyThread
    // ends the run without a stop answer.
    if (number == TARN_CALL_DestroyThread) why = RunEnd::kThreadEnded;
    // The call was pushed above, so size() - 1 is its own zero-based index. Index 0 is the
    // runner's start-up call, so stop_at_call = 1 hits the program's first call. The default
    // SIZE_MAX matches no call.
    if (calls.size() - 1 == stop_at_call) r.stop = true;
    return r;
  }
  CallResult semihost(uint32_t op, uint32_t param, GuestMemory& mem) override {
    std::string text;
    EXPECT_EQ(op, 0x04u);
    EXPECT_TRUE(mem.read_string(param, 4096, text));
    texts.push_back(text);
    return {};
  }
  // A fixed non-zero value, so that a read-modify-write shows the value read in what it writes
  // back: 0x80 | 1 gives 0x81.
  uint32_t bus_read(uint32_t) override { return 0x80; }
  void bus_write(uint32_t addr, uint32_t value) override { bus_writes.emplace_back(addr, value); }
  // A normal return of main is reported here as well, as kMainReturned with main's result in d.
  void end_by_cpu(RunEnd w, int32_t d, const std::string& diag) override {
    why = w;
    detail = d;
    diagnosis = diag;
  }
  RunEnd end() const override { return why; }
  int exit_status() const override { return 0; }
  void observe_console(std::function<void(std::string_view)>) override {}
  uint64_t now_us() const override { return 0; }
  RunFacts finish(const CpuFigures&) override { return {}; }
};

// The fake program: each test puts its body here; dorn_main runs it.
std::function<int32_t()> g_program;
bool g_went_on = false;  // set by code that must not run after the run ended

alignas(32) u8 g_block[32];

// Keeps the low 32 bits, so the result names the object only when it lies below 4 GiB. The test
// with a high mapping passes the raw pointer instead.
uint32_t addr_of(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

// Has C linkage and stands outside the unnamed namespace so that code in other files can link to
// it by name. g_program must be set before a run, since calling an empty std::function throws.
extern "C" int32_t dorn_main() { return g_program(); }

namespace {

// Serves tests whose fake needs no preparation. A test that sets message or stop_at_call builds
// its own fake, because those must be in place before run_program starts.
FakePlatform run(std::function<int32_t()> program) {
  FakePlatform fake;
  g_program = std::move(program);
  g_went_on = false;
  tarn::native::run_program(fake, 1 << 20);
  return fake;
}

TEST(NativeRunner, StartsLikeTheDeviceAndReportsMainsResult) {
  const FakePlatform fake = run([] { return int32_t{-7}; });
  ASSERT_EQ(fake.calls.size(), 1u);
  // Start-up makes this one call before the program's body. Later tests therefore find the
  // program's own first call at index 1.
  EXPECT_EQ(fake.calls[0].number, TARN_CALL_SetThreadPriority);
  EXPECT_EQ(fake.calls[0].args, (std::vector<uint32_t>{0, 11}));
  EXPECT_EQ(fake.why, RunEnd::kMainReturned);
  EXPECT_EQ(fake.detail, -7);
}

TEST(NativeRunner, PassesArgumentWordsAndStackAddressesBelow4GiB) {
  // Static, so the lambda reaches them without a capture and the values outlive the program's
  // stack frame.
  static uint32_t slot_addr = 0, seen = 0;
  FakePlatform fake;
  fake.message = 0x12345678;
  g_program = [] {
    u32 slot = 0;
    alignas(4) u8 out[64];
    slot_addr = addr_of(&slot);
    TARN_IoctlAsync(-2, 0xA8, g_block, 32, out, sizeof out, 3, 0xDEADDEAD);
    TARN_ReceiveMessage(3, &slot, 0);
    seen = slot;
    return 0;
  };
  tarn::native::run_program(fake, 1 << 20);
  // The start-up call, then IoctlAsync, then ReceiveMessage.
  ASSERT_EQ(fake.calls.size(), 3u);
  const Call& io = fake.calls[1];
  EXPECT_EQ(io.number, TARN_CALL_IoctlAsync);
  ASSERT_EQ(io.args.size(), 8u);
  // Arguments arrive as raw 32-bit words: -2 becomes 0x100000000 - 2 = 0xFFFFFFFE.
  EXPECT_EQ(io.args[0], 0xFFFFFFFEu);
  EXPECT_EQ(io.args[1], 0xA8u);
  EXPECT_EQ(io.args[2], addr_of(g_block));
  EXPECT_EQ(io.args[3], 32u);
  EXPECT_EQ(io.args[5], 64u);
  EXPECT_EQ(io.args[6], 3u);
  EXPECT_EQ(io.args[7], 0xDEADDEADu);
  // The model stored the message through its view of the program stack.
  EXPECT_EQ(fake.calls[2].args[1], slot_addr);
  EXPECT_EQ(seen, 0x12345678u);
}

TEST(NativeRunner, EndOfRunNeverReturnsIntoTheProgram) {
  // A stop answer deep inside the program, and DestroyThread(0, 0) even
  // without one, both come straight back to the runner.
  struct Case {
    const char* name;
    size_t stop_at_call;
    std::function<void()> body;
  };
  // Recurses through 51 frames, depth 50 down to 0, before the kernel call. The stop answer then
  // has to leave all of them without resuming any.
  std::function<void(int)> deep = [&](int depth) {
    if (depth == 0) {
      TARN_CreateTimer(1, 0, 0, 0);
      return;
    }
    deep(depth - 1);
  };
  const Case cases[] = {
      {"stop in a nested call", 1, [&] { deep(50); }},
      {"DestroyThread(0, 0)", SIZE_MAX, [] { TARN_DestroyThread(0, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake;
    fake.stop_at_call = c.stop_at_call;
    g_program = [&] {
      c.body();
      // Reached only if control comes back from the body, so the flag shows whether the run
      // resumed the program.
      g_went_on = true;
      return 0;
    };
    g_went_on = false;
    tarn::native::run_program(fake, 1 << 20);
    EXPECT_FALSE(g_went_on);
    EXPECT_NE(fake.why, RunEnd::kMainReturned);
  }
}

TEST(NativeRunner, AddressAbove4GiBEndsTheRunInsteadOfTruncating) {
  // The address, 20 GiB, is only a hint without MAP_FIXED. The kernel may map elsewhere, so the
  // result is checked below and the test skipped if it landed under 4 GiB.
  void* high = mmap(reinterpret_cast<void*>(uintptr_t{0x500000000}), 4096, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(high, MAP_FAILED);
  if (reinterpret_cast<uintptr_t>(high) <= UINT32_MAX) GTEST_SKIP() << "no mapping above 4 GiB";
  // The path itself is a good one, so only its address can be the reason the call is turned away.
  std::strcpy(static_cast<char*>(high), "/dev/di");
  FakePlatform fake;
  g_program = [high] {
    TARN_Open(static_cast<const char*>(high), 0);
    g_went_on = true;
    return 0;
  };
  g_went_on = false;
  tarn::native::run_program(fake, 1 << 20);
  munmap(high, 4096);
  EXPECT_FALSE(g_went_on);
  EXPECT_EQ(fake.why, RunEnd::kCpuFault);
  EXPECT_NE(fake.diagnosis.find("TARN_Open path"), std::string::npos) << fake.diagnosis;
  EXPECT_EQ(fake.calls.size(), 1u);  // the open never reached the model
}

TEST(NativeRunner, ConsoleTextAndBusRegisterReachTheModel) {
  const FakePlatform fake = run([] {
    char text[16] = "Stress tests st";
    __sys_write0(reinterpret_cast<uintptr_t>(text));
    // The fake answers the read with 0x80, so the expected write is 0x81. A write of plain 1 would
    // mean the read value was lost.
    hw_write32(HW_AHB_IO_MEM_ENABLE, hw_read32(HW_AHB_IO_MEM_ENABLE) | 1);
    return 0;
  });
  EXPECT_EQ(fake.texts, (std::vector<std::string>{"Stress tests st"}));
  ASSERT_EQ(fake.bus_writes.size(), 1u);
  EXPECT_EQ(fake.bus_writes[0],
            std::make_pair(uint32_t{tarn::reference::kBusEnableRegister}, uint32_t{0x81}));
}

TEST(HostMemory, ChecksRegionsWritabilityAlignmentAndStrings) {
  auto regions = tarn::native::executable_regions();
  ASSERT_TRUE(regions) << regions.error().message;
  // Static storage lies in the executable's own image, which is what the regions describe. The
  // alignment makes data + 1 certain to be misaligned.
  alignas(4) static char data[16] = "abc";
  static char unterminated[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  // The address of a function, so it lies in code that can be read but not written.
  const uint32_t text = addr_of(reinterpret_cast<const void*>(&addr_of));
  tarn::native::HostMemory mem(std::move(*regions), 0, 0);
  uint32_t word = 0;
  std::string s;
  const uint8_t byte = 1;

  EXPECT_TRUE(mem.read_word(addr_of(data), word));
  EXPECT_FALSE(mem.read_word(addr_of(data) + 1, word)) << "misaligned";
  EXPECT_FALSE(mem.read_word(0x1000, word)) << "unmapped";
  // On a little-endian host this word is the bytes 'a', 'b', 'c', 0, so the text read back next is
  // still "abc".
  EXPECT_TRUE(mem.write_word(addr_of(data), 0x00636261));
  EXPECT_TRUE(mem.read_string(addr_of(data), 8, s));
  EXPECT_EQ(s, "abc");
  // The first two bytes hold no terminator, so the text doesn't fit the bound.
  EXPECT_FALSE(mem.read_string(addr_of(data), 2, s)) << "longer than max";
  uint8_t four[4];
  EXPECT_TRUE(mem.read_bytes(text, four));
  EXPECT_FALSE(mem.write_bytes(text, std::span<const uint8_t>(&byte, 1))) << "text is read-only";
  // An aligned address whose word ends at 0x100000000. In 32 bits that end wraps to 0, so a range
  // check must not be fooled by the sum.
  EXPECT_FALSE(mem.write_word(0xFFFFFFFC, 0)) << "unmapped at the top";

  // A text is bounded by its region too: search a region that ends right
  // behind an unterminated array.
  tarn::native::HostMemory small(
      {{addr_of(unterminated), addr_of(unterminated) + 8, true, "array"}}, 0, 0);
  // The bound of 100 exceeds the 8-byte region and no byte in it is zero. The search must fail at
  // the region's end instead of reading on.
  EXPECT_FALSE(small.read_string(addr_of(unterminated), 100, s));
}

}  // namespace
