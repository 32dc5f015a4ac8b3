// The drive behind "/dev/di": checks each command block against its request,
// serves the disc image, and completes asynchronous requests after a latency.
//
// Requests:
//   Ioctl 0x86       block command 0x86, no output (out 0, length 0)
//   IoctlAsync 0x70  disc ID: block command 0x70, dataAddress = out, out
//                    length 32, dataLength 0, wordOffset 0
//   IoctlAsync 0xA8  data read: block command 0x71, dataAddress = out,
//                    dataLength = out length (1 to 1024), disc byte offset =
//                    wordOffset * 4
// Every block is 32 bytes on a 32-byte boundary; byte 0 is the command (read
// as a byte), the words at 4, 8 and 12 are in the CPU's byte order, bytes 1-3
// and 16-31 are zero. A block that breaks these rules is a protocol
// violation: traced and counted always, fatal to the run unless lenient. A
// lenient run goes on with the request when it still makes sense (reserved
// bytes, alignment) and otherwise completes it with status 2.
//
// The disc ID is the first 32 bytes of the disc image (zero-padded if the
// image is shorter). Without a disc the disc-ID read and every data read
// complete with status 2; so does a data read reaching past the end of the
// disc. A completion with a status other than 1 transfers no data.
//
// A completion is the address of an 8-byte reply record in the kernel region
// (word 0: the request's sequence number, word 1: the status, both in the
// CPU's byte order), posted on the request's queue. Records are used round
// robin, so one stays intact for the next kReplyRecords - 1 completions.
//
// Latency of an asynchronous request, in virtual microseconds:
//   kCommandOverheadUs + distance * kSeekUsPerMiB / 2^20 + bytes * 10^6 / kTransferBytesPerSecond
// where distance is the number of bytes between the end of the previous read
// and the start of this one. Command 0x86 takes no time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "reference/device_interface.h"
#include "sim/platform/context.h"
#include "sim/platform/disc_image.h"
#include "sim/platform/event.h"
#include "sim/platform/guest_memory.h"
#include "sim/platform/kernel_objects.h"

namespace tarn::platform {

inline constexpr uint64_t kCommandOverheadUs = 100;
inline constexpr uint64_t kSeekUsPerMiB = 10;
inline constexpr uint64_t kTransferBytesPerSecond = 8'000'000;
inline constexpr uint32_t kReplyRecords = 64;
// The device's requests, statuses and longest read (reference/device_interface.h).
using reference::kCommandRead;
using reference::kMaxReadLength;
using reference::kRequestCommand86;
using reference::kRequestDiscId;
using reference::kRequestRead;
using reference::kStatusError;
using reference::kStatusOk;

struct DiscCall {
  int32_t fd = 0;
  uint32_t request = 0;
  uint32_t in = 0, in_len = 0, out = 0, out_len = 0;
  int32_t queue = -1;
  uint32_t message = 0;
  uint64_t call_count = 0;  // 1-based count of this kernel call
};

struct DiscResult {
  int32_t value = 0;       // the call's result
  bool violation = false;  // a protocol violation that ends a strict run
};

class DiscDrive final : public EventModel {
 public:
  DiscDrive(DiscImage image, RunContext& run);

  DiscResult ioctl(const DiscCall& call, GuestMemory& mem);
  DiscResult ioctl_async(const DiscCall& call, GuestMemory& mem);

  // Events: the pending completion due first completes (data, reply record,
  // and the record's address as the message for the request's queue).
  Due next_event() const override;
  Posting run_event(GuestMemory& mem) override;
  // Whether a pending completion will post to the queue.
  bool targets(int32_t queue) const override;
  void list_pending(std::vector<PendingEvent>& out) const override;

  // A request the kernel turned away before it reached the drive.
  void note_rejected(uint32_t request, int32_t result);
  // What became of the last request, for a deadlock diagnosis.
  std::string last_request_note() const;
  uint64_t data_reads() const { return data_reads_; }
  const DiscImage& image() const { return image_; }

 private:
  struct Block {
    uint8_t bytes[32];
    uint32_t data_address, data_length, word_offset;
  };
  struct Pending {
    Due due{};
    uint64_t number = 0;
    uint32_t request = 0, out = 0, length = 0, status = 0;
    uint64_t disc_offset = 0;
    int32_t queue = -1;
    uint8_t corrupt_count = 0;
    std::array<std::pair<uint32_t, uint8_t>, 4> corrupt{};  // (index in the data, mask)
  };
  enum class Outcome { kNone, kPending, kCompleted, kLost, kRefused, kRejected };

  bool read_block(const DiscCall& call, GuestMemory& mem, Block* block);
  static bool reserved_zero(const Block& block);
  // Records a protocol violation of the call.
  void violation(const char* name, const DiscCall& call, const std::string& what);
  // The checks of one request. A failed check records a violation, its text
  // made only then, so the good path formats nothing.
  struct Checks {
    DiscDrive& drive;
    const char* name;
    const DiscCall& call;
    int violations = 0;
    bool usable = true;  // false once a check the request cannot survive has failed
    template <typename What>
    void operator()(bool ok, bool fatal_to_request, What&& what) {
      if (ok) return;
      ++violations;
      drive.violation(name, call, what());
      if (fatal_to_request) usable = false;
    }
  };
  uint64_t latency(uint64_t offset, uint32_t length);

  // The steps of an asynchronous request (see ioctl_async).
  struct AsyncRequest {
    const DiscCall& call;
    uint64_t number = 0;      // 1-based count of device requests
    bool is_read = false;     // request 0xA8
    uint64_t read_index = 0;  // 1-based data-read number, 0 for other requests
    Block block{};
    uint64_t disc_offset = 0;
    DiscResult result{};
  };
  Checks check_async(const AsyncRequest& q);
  Pending completion(const AsyncRequest& q, const FaultSite& site, bool usable);
  // Ends a request that queues no completion, with the call's result `value`.
  DiscResult end_async(AsyncRequest& q, Outcome outcome, int32_t value, const Fault* fault);
  DiscResult reject(AsyncRequest& q, int32_t value) {
    return end_async(q, Outcome::kRejected, value, nullptr);
  }
  void trace_async(const AsyncRequest& q);

  DiscImage image_;
  RunContext& run_;
  std::vector<Pending> pending_;
  uint64_t head_position_ = 0;
  uint64_t requests_ = 0;
  uint64_t data_reads_ = 0;
  uint32_t next_record_ = 0;
  std::array<uint8_t, kMaxReadLength> scratch_{};

  // The last request, kept as plain fields; formatted only for a diagnosis.
  struct Last {
    uint32_t request = 0;
    uint64_t time = 0, number = 0, completed_at = 0;
    uint32_t status = 0;
    int32_t queue = -1, result = 0;
    Outcome outcome = Outcome::kNone;
    const Fault* fault = nullptr;
  } last_;
};

}  // namespace tarn::platform
