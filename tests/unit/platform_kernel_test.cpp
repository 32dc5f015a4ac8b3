// Kernel calls of the device model: queues, timers, virtual time, deadlock,
// and checking of the program's addresses.
#include <unistd.h>

#include "reference/device_interface.h"
#include "sim/platform/kernel_call_table.h"
#include "tests/unit/platform_fixture.h"

namespace tarn::platform::testing {
namespace {

TEST(PlatformKernel, TimersFireInDelayOrderAndPeriodicTimersRepeat) {
  Device d;
  ASSERT_TRUE(d.platform) << d.error;
  ASSERT_EQ(d.k(TARN_CALL_CreateMessageQueue, {kReplyBuf, 8}), 0);
  EXPECT_EQ(d.k(TARN_CALL_CreateTimer, {3000, 0, 0, 0xB}), 0);
  EXPECT_EQ(d.k(TARN_CALL_CreateTimer, {1000, 0, 0, 0xA}), 1);
  EXPECT_EQ(d.k(TARN_CALL_CreateTimer, {500, 1000, 0, 0xC}), 2);
  std::vector<std::pair<uint64_t, uint32_t>> got;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(s32(d.receive(0).value), 0);
    got.emplace_back(d.platform->now_us(), d.mem.word(kSlot));
  }
  // Equal due times (periodic at 1500 vs one-shot at 1000 -> no tie here;
  // periodic 2500 and one-shot 3000 keep their own order).
  const std::vector<std::pair<uint64_t, uint32_t>> want = {
      {500, 0xC}, {1000, 0xA}, {1500, 0xC}, {2500, 0xC}, {3000, 0xB}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(d.k(TARN_CALL_DestroyTimer, {2}), 0);
  EXPECT_EQ(d.k(TARN_CALL_DestroyTimer, {2}), reference::kErrInvalid);
  // The freed identifier is reused.
  EXPECT_EQ(d.k(TARN_CALL_CreateTimer, {10, 0, 0, 0}), 2);
}

// Timer 1 is rescheduled at t=500 for t=1000, after timers 0 and 2 were
// created for that time: at t=1000 they fire in the order they were
// scheduled, not by identifier.
TEST(PlatformKernel, EventsDueTogetherRunInTheOrderTheyWereScheduled) {
  Device d;
  ASSERT_TRUE(d.platform) << d.error;
  ASSERT_EQ(d.k(TARN_CALL_CreateMessageQueue, {kReplyBuf, 8}), 0);
  EXPECT_EQ(d.k(TARN_CALL_CreateTimer, {1000, 0, 0, 0xA}), 0);
  EXPECT_EQ(d.k(TARN_CALL_CreateTimer, {500, 500, 0, 0xC}), 1);
  EXPECT_EQ(d.k(TARN_CALL_CreateTimer, {1000, 0, 0, 0xB}), 2);
  std::vector<std::pair<uint64_t, uint32_t>> got;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(s32(d.receive(0).value), 0);
    got.emplace_back(d.platform->now_us(), d.mem.word(kSlot));
  }
  const std::vector<std::pair<uint64_t, uint32_t>> want = {
      {500, 0xC}, {1000, 0xA}, {1000, 0xB}, {1000, 0xC}};
  EXPECT_EQ(got, want);
}

TEST(PlatformKernel, FullQueueRefusesThePost) {
  Device d;
  ASSERT_TRUE(d.platform) << d.error;
  ASSERT_EQ(d.k(TARN_CALL_CreateMessageQueue, {kSleepBuf, 2}), 0);
  ASSERT_EQ(d.k(TARN_CALL_CreateMessageQueue, {kReplyBuf, 1}), 1);
  for (uint32_t m = 1; m <= 3; ++m) d.k(TARN_CALL_CreateTimer, {m * 10, 0, 0, m});
  d.k(TARN_CALL_CreateTimer, {100, 0, 1, 99});
  // Waiting on queue 1 runs all three timers of queue 0 first: the third is refused.
  ASSERT_EQ(s32(d.receive(1).value), 0);
  // Messages are kept in the program's storage, in the CPU's byte order.
  EXPECT_EQ(d.mem.raw(kSleepBuf)[3], 1);
  EXPECT_EQ(d.mem.raw(kSleepBuf)[7], 2);
  ASSERT_EQ(s32(d.receive(0).value), 0);
  EXPECT_EQ(d.mem.word(kSlot), 1u);
  ASSERT_EQ(s32(d.receive(0).value), 0);
  EXPECT_EQ(d.mem.word(kSlot), 2u);
  const CallResult r = d.receive(0);
  EXPECT_TRUE(r.stop);
  EXPECT_EQ(d.platform->end(), RunEnd::kDeadlock);
}

TEST(PlatformKernel, ReceiveWithNothingPendingIsADeadlockAtOnce) {
  Device d;
  ASSERT_TRUE(d.platform) << d.error;
  ASSERT_EQ(d.k(TARN_CALL_CreateMessageQueue, {kReplyBuf, 8}), 0);
  ASSERT_EQ(d.k(TARN_CALL_CreateMessageQueue, {kSleepBuf, 2}), 1);
  // A periodic timer on another queue must not keep the wait alive.
  d.k(TARN_CALL_CreateTimer, {10, 10, 1, 0});
  const CallResult r = d.receive(0);
  EXPECT_TRUE(r.stop);
  EXPECT_EQ(d.platform->end(), RunEnd::kDeadlock);
  EXPECT_EQ(d.platform->now_us(), 0u);
  EXPECT_EQ(d.finish({}), kExitDeadlock);
}

TEST(PlatformKernel, BadAddressesGiveErrorResults) {
  Device d;
  ASSERT_TRUE(d.platform) << d.error;
  const uint32_t unmapped = 0x2000'0000;
  EXPECT_EQ(d.k(TARN_CALL_CreateMessageQueue, {unmapped, 8}), reference::kErrInvalid);
  EXPECT_EQ(d.k(TARN_CALL_CreateMessageQueue, {kReplyBuf + 2, 8}), reference::kErrInvalid);
  EXPECT_EQ(d.k(TARN_CALL_CreateMessageQueue, {kBase + kSize - 4, 2}),
            reference::kErrInvalid);  // runs off the end
  EXPECT_EQ(d.k(TARN_CALL_CreateMessageQueue, {kReplyBuf, 0}), reference::kErrInvalid);
  ASSERT_EQ(d.k(TARN_CALL_CreateMessageQueue, {kReplyBuf, 8}), 0);
  d.k(TARN_CALL_CreateTimer, {10, 0, 0, 7});
  EXPECT_EQ(d.k(TARN_CALL_ReceiveMessage, {0, unmapped, 0}), reference::kErrInvalid);
  EXPECT_EQ(d.k(TARN_CALL_ReceiveMessage, {0, kSlot + 1, 0}), reference::kErrInvalid);
  EXPECT_EQ(d.k(TARN_CALL_ReceiveMessage, {5, kSlot, 0}), reference::kErrInvalid);
  EXPECT_EQ(d.k(TARN_CALL_CreateTimer, {10, 0, 9, 0}), reference::kErrInvalid);
  EXPECT_EQ(d.k(TARN_CALL_Open, {unmapped, 0}), reference::kErrInvalid);
  // An unterminated path: 100 non-zero bytes.
  std::fill(d.mem.raw(kText), d.mem.raw(kText) + 100, 'a');
  EXPECT_EQ(d.k(TARN_CALL_Open, {kText, 0}), reference::kErrInvalid);
  EXPECT_EQ(d.k(55, {1, 2, 3, 4}), reference::kErrInvalid);
  EXPECT_EQ(d.k(TARN_CALL_DestroyThread, {3, 0}), reference::kErrInvalid);
  EXPECT_EQ(d.platform->end(), RunEnd::kRunning);
  // The timer's message is still delivered.
  ASSERT_EQ(s32(d.receive(0).value), 0);
  EXPECT_EQ(d.mem.word(kSlot), 7u);
}

TEST(PlatformKernel, OpenResults) {
  Device d;
  ASSERT_TRUE(d.platform) << d.error;
  d.mem.put_string(kPath, "/dev/dx");
  EXPECT_EQ(d.k(TARN_CALL_Open, {kPath, 0}), reference::kErrNoPath);
  d.mem.put_string(kPath, "/dev/di");
  EXPECT_EQ(d.k(TARN_CALL_Open, {kPath, 1}), reference::kErrPermission);
  for (int fd = 0; fd < 4; ++fd) EXPECT_EQ(d.k(TARN_CALL_Open, {kPath, 0}), fd);
  EXPECT_EQ(d.k(TARN_CALL_Open, {kPath, 0}), reference::kErrLimit);
}

TEST(PlatformKernel, DestroyThreadEndsTheRun) {
  Device d;
  ASSERT_TRUE(d.platform) << d.error;
  EXPECT_EQ(d.k(TARN_CALL_SetThreadPriority, {0, 11}), 0);
  const CallResult r = d.call(TARN_CALL_DestroyThread, {0, 0});
  EXPECT_TRUE(r.stop);
  EXPECT_EQ(d.platform->end(), RunEnd::kThreadEnded);
  EXPECT_EQ(d.finish({}), kExitOk);
}

TEST(PlatformKernel, Arity) {
  const std::pair<uint32_t, unsigned> cases[] = {{TARN_CALL_DestroyThread, 2},
                                                 {TARN_CALL_SetThreadPriority, 2},
                                                 {TARN_CALL_CreateMessageQueue, 2},
                                                 {TARN_CALL_ReceiveMessage, 3},
                                                 {TARN_CALL_CreateTimer, 4},
                                                 {TARN_CALL_DestroyTimer, 1},
                                                 {TARN_CALL_Open, 2},
                                                 {TARN_CALL_Ioctl, 6},
                                                 {TARN_CALL_IoctlAsync, 8}};
  for (const auto& [n, arity] : cases) EXPECT_EQ(kernel_call_arity(n), arity) << n;
}

}  // namespace
}  // namespace tarn::platform::testing
