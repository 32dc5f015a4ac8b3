// Test fixture for the device model: a platform with quiet options driven
// directly by kernel calls and semihosting, over a fake program memory laid
// out like the test program's globals, on recording fakes of the host's
// status sink, stop source and wall clock. It is made with the outputs the
// front end makes around it (the trace file, the log, the report) and
// finished as the front end finishes it.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/syscall.h"
#include "reference/device_interface.h"
#include "sim/front_end/model_run.h"
#include "sim/platform/platform.h"
#include "tests/support/fake_guest_memory.h"
#include "tests/support/files.h"
#include "tests/support/scratch_dir.h"
#include "tests/unit/fake_host.h"

namespace tarn::platform::testing {

// Guest addresses of the fake program's globals.
inline constexpr uint32_t kBase = 0x1000'0000;
inline constexpr uint32_t kReplyBuf = kBase + 0x000;  // 8 entries
inline constexpr uint32_t kSleepBuf = kBase + 0x040;  // 2 entries
inline constexpr uint32_t kSlot = kBase + 0x060;
inline constexpr uint32_t kPath = kBase + 0x080;
inline constexpr uint32_t kBlock = kBase + 0x100;  // diCommand, 32-byte aligned
inline constexpr uint32_t kDiscId = kBase + 0x120;
inline constexpr uint32_t kText = kBase + 0x200;
inline constexpr uint32_t kBuf = kBase + 0x400;  // 1024 bytes
inline constexpr uint32_t kSize = 0x2000;

inline int32_t s32(uint32_t v) { return static_cast<int32_t>(v); }

struct Device {
  explicit Device(RunOptions o = {}, bool big_endian = true) : mem(kBase, kSize, big_endian) {
    o.quiet = true;
    o.progress = ProgressMode::kNever;
    create(o, {});
  }
  // A device on the given host seams, with the options as they are; the
  // status, stop and wall clock it lacks are the fixture's fakes.
  Device(const RunOptions& o, const Host& host) : mem(kBase, kSize, true) { create(o, host); }

  void create(const RunOptions& o, Host host) {
    if (!host.status) host.status = &status_sink;
    if (!host.stop) host.stop = &stop;
    if (!host.wall) host.wall = &wall;
    Result<std::unique_ptr<ModelRun>> made = ModelRun::make(o, host);
    if (!made) {
      error = made.error().message;
      return;
    }
    run = std::move(*made);
    platform = &run->model();
    {
      platform->observe_console([this](std::string_view b) { batches.emplace_back(b); });
    }
  }

  // The summary, the report and the exit status, as the front end ends a run.
  int finish(const CpuFigures& cpu = {}) { return run->finish(cpu); }
  // The model and its outputs go: the files are closed.
  void close() {
    platform = nullptr;
    run.reset();
  }

  CallResult call(uint32_t number, std::vector<uint32_t> args) {
    return platform->kernel_call(number, args, mem);
  }
  int32_t k(uint32_t number, std::vector<uint32_t> args) {
    return s32(call(number, std::move(args)).value);
  }

  CallResult print(std::string_view text) {
    mem.put_string(kText, text);
    return platform->semihost(0x04, kText, mem);
  }

  // The block as the program fills it: command byte, then the three words.
  void block(uint8_t command, uint32_t address, uint32_t length, uint32_t word_offset) {
    mem.raw(kBlock)[0] = command;
    mem.write_word(kBlock + 4, address);
    mem.write_word(kBlock + 8, length);
    mem.write_word(kBlock + 12, word_offset);
  }

  // main's start: queues 0 and 1, bus enable, open; returns the descriptor.
  int32_t start() {
    EXPECT_EQ(k(TARN_CALL_CreateMessageQueue, {kReplyBuf, 8}), 0);
    EXPECT_EQ(k(TARN_CALL_CreateMessageQueue, {kSleepBuf, 2}), 1);
    platform->bus_write(reference::kBusEnableRegister,
                        platform->bus_read(reference::kBusEnableRegister) | 1);
    mem.put_string(kPath, "/dev/di");
    return k(TARN_CALL_Open, {kPath, 0});
  }

  CallResult post_read(int32_t fd, uint32_t offset, uint32_t length) {
    block(0x71, kBuf, length, offset >> 2);
    return call(TARN_CALL_IoctlAsync,
                {static_cast<uint32_t>(fd), 0xA8, kBlock, 32, kBuf, length, 0, mem.word(kSlot)});
  }
  CallResult post_disc_id(int32_t fd) {
    block(0x70, kDiscId, 0, 0);
    return call(TARN_CALL_IoctlAsync,
                {static_cast<uint32_t>(fd), 0x70, kBlock, 32, kDiscId, 32, 0, 0});
  }
  CallResult receive(int32_t queue) {
    return call(TARN_CALL_ReceiveMessage, {static_cast<uint32_t>(queue), kSlot, 0});
  }
  // Status of the reply record the last receive stored in the slot.
  uint32_t status() { return mem.word(mem.word(kSlot) + 4); }
  // One data read and its completion; returns the status.
  uint32_t read(int32_t fd, uint32_t offset, uint32_t length) {
    EXPECT_EQ(s32(post_read(fd, offset, length).value), 0);
    EXPECT_EQ(s32(receive(0).value), 0);
    return status();
  }

  // Before the platform, which uses them until it goes.
  RecordingStatus status_sink;
  RaisedStop stop;
  ManualClock wall;
  FakeGuestMemory mem;
  std::unique_ptr<ModelRun> run;
  Platform* platform = nullptr;
  std::string error;
  std::vector<std::string> batches;
};

using tarn::test::read_file;

// A file in the test process's own scratch folder, removed at its exit.
inline std::string temp_path(const std::string& name) {
  return tarn::test::process_scratch().file(name);
}

}  // namespace tarn::platform::testing
