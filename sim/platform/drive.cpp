// The drive: request checks, fault effects, latency and completions.
#include "sim/platform/drive.h"

#include <fmt/format.h>

#include <algorithm>

#include "kernel/syscall.h"

namespace tarn::platform {

// Models the drive as a set of timed completions. ioctl answers on the spot; ioctl_async checks
// the command block, applies planned faults and stores a Pending entry with its status and due
// time, leaving the output buffer untouched. next_event then gives the earliest due time, and
// run_event moves the data, writes a reply record and returns the message to post. Two pieces of
// state span requests: last_, from which last_request_note explains how a run ended, and
// head_position_, which makes the latency depend on the request before.
DiscDrive::DiscDrive(DiscImage image, RunContext& run) : image_(std::move(image)), run_(run) {
  // ioctl_async queues nothing once kReplyRecords requests are pending, so this reservation is
  // never outgrown.
  pending_.reserve(kReplyRecords);
}

// Byte 0 is the command and bytes 4 to 15 hold the address, length and word offset, which leaves 1
// to 3 and 16 to 31 as reserved.
bool DiscDrive::reserved_zero(const Block& block) {
  return std::all_of(block.bytes + 1, block.bytes + 4, [](uint8_t b) { return b == 0; }) &&
         std::all_of(block.bytes + 16, block.bytes + 32, [](uint8_t b) { return b == 0; });
}

// Reads the block twice over: as 32 raw bytes, and as three words through read_word, so that their
// byte order is left to the guest memory. Callers test call.in for word alignment first. On false
// the block may be partly filled.
bool DiscDrive::read_block(const DiscCall& call, GuestMemory& mem, Block* block) {
  return mem.read_bytes(call.in, std::span<uint8_t>(block->bytes, 32)) &&
         mem.read_word(call.in + 4, block->data_address) &&
         mem.read_word(call.in + 8, block->data_length) &&
         mem.read_word(call.in + 12, block->word_offset);
}

// Only records the violation; ioctl and ioctl_async decide from run_.lenient whether it also stops
// the request.
void DiscDrive::violation(const char* name, const DiscCall& call, const std::string& what) {
  run_.violation(
      fmt::format("{} request={:#x} at t={}: {}", name, call.request, run_.clock.now(), what));
}

// Call this once per queued request and in issue order, because it moves the head to the request's
// end. After a read of 1000 bytes at offset 5000 the head is at 6000, so a following read at 6000
// pays no seek.
uint64_t DiscDrive::latency(uint64_t offset, uint32_t length) {
  const uint64_t distance =
      offset > head_position_ ? offset - head_position_ : head_position_ - offset;
  head_position_ = offset + length;
  // The seek product is formed before the division, so distances below 1 MiB still count: 512 KiB
  // costs half of kSeekUsPerMiB. Fractions of a microsecond are dropped from the seek and transfer
  // parts separately.
  return kCommandOverheadUs + distance * kSeekUsPerMiB / (1u << 20) +
         uint64_t{length} * 1'000'000 / kTransferBytesPerSecond;
}

// Serves a synchronous request without a Pending entry, a data transfer or any clock advance. A
// misaligned or unreadable block yields kErrInvalid without being recorded as a violation, since
// there is nothing to check.
DiscResult DiscDrive::ioctl(const DiscCall& call, GuestMemory& mem) {
  ++requests_;
  Block block{};
  DiscResult r;
  Checks check{*this, "Ioctl", call};
  if (call.in % 4 != 0 || !read_block(call, mem, &block)) {
    r.value = kErrInvalid;
  } else {
    check(call.request == kRequestCommand86, true,
          [&] { return fmt::format("request {:#x} is not a synchronous request", call.request); });
    check(call.in_len == 32, true, [&] { return fmt::format("inLen {} is not 32", call.in_len); });
    check(call.in % 32 == 0, false,
          [&] { return fmt::format("command block 0x{:08x} is not 32-byte aligned", call.in); });
    check(block.bytes[0] == call.request, true, [&] {
      return fmt::format("command {:#x} does not match request {:#x}", block.bytes[0],
                         call.request);
    });
    check(call.out == 0 && call.out_len == 0, false, [&] {
      return fmt::format("out=0x{:08x} outLen={} for a request without output", call.out,
                         call.out_len);
    });
    check(reserved_zero(block), false,
          [&] { return std::string("reserved bytes of the command block are not zero"); });
    // In strict mode one failed check is enough to reject the call. In lenient mode only a check
    // the request cannot survive, which clears usable, does so; a misaligned but readable block,
    // for instance, is merely recorded.
    if (check.violations && !run_.lenient) r.violation = true;
    if (r.violation || !check.usable) r.value = kErrInvalid;
  }
  // A planned refusal replaces even an earlier kErrInvalid. After a strict-mode violation the plan
  // is not consulted, so no fault fires for that call.
  if (!r.violation) {
    const FaultSite site{TARN_CALL_Ioctl, call.call_count};
    if (Fault* f = run_.faults.match(FaultKind::kRefuse, site)) {
      run_.fire(*f);
      r.value = static_cast<int32_t>(f->value);
    }
  }
  // Assigning a whole new Last also clears what the previous request left in the members not named
  // here. Both times are equal because the call completes as it is made.
  last_ = Last{.request = call.request,
               .time = run_.clock.now(),
               .number = requests_,
               .completed_at = run_.clock.now(),
               .result = r.value,
               .outcome = r.value == 0 ? Outcome::kCompleted : Outcome::kRejected};
  run_.trace.line(TraceCategory::kDisc,
                  "Ioctl fd={} request={:#x} command={:#x} in=0x{:08x} inLen={} out=0x{:08x} "
                  "outLen={} -> {}",
                  call.fd, call.request, block.bytes[0], call.in, call.in_len, call.out,
                  call.out_len, r.value);
  return r;
}

// An asynchronous request in steps: the checks of the call and its command
// block, the faults that end it at once, then its completion (status, data
// faults, due time) queued for the event loop.
DiscResult DiscDrive::ioctl_async(const DiscCall& call, GuestMemory& mem) {
  AsyncRequest q{.call = call, .number = ++requests_, .is_read = call.request == kRequestRead};
  // Read indexes start at 1, and 0 marks a request that is not a read. After one disc-ID request
  // and two reads, number is 3 and read_index is 2. Both counters advance before the checks, so
  // rejected requests are counted as well.
  q.read_index = q.is_read ? ++data_reads_ : 0;
  // The outcome starts as pending and stays so if the request is queued; end_async replaces it
  // when a fault ends the request. Here number holds the read index, which last_request_note
  // prints for reads.
  last_ = Last{.request = call.request,
               .time = run_.clock.now(),
               .number = q.read_index,
               .queue = call.queue,
               .outcome = Outcome::kPending};

  // Checks.
  if (call.in % 4 != 0 || !read_block(call, mem, &q.block)) return reject(q, kErrInvalid);
  // The block counts in 4-byte words. Widening before the multiplication keeps large offsets
  // intact: 0x40000000 words become 0x100000000 bytes, which 32 bits could not hold.
  q.disc_offset = uint64_t{q.block.word_offset} * 4;
  const Checks check = check_async(q);
  // A strict-mode violation ends the request before the fault plan is asked. In lenient mode the
  // request goes on, and check.usable later decides whether the drive reports an error.
  if (check.violations && !run_.lenient) {
    q.result.violation = true;
    return reject(q, kErrInvalid);
  }

  // Faults that end the request here.
  const FaultSite site{.call = TARN_CALL_IoctlAsync,
                       .call_count = call.call_count,
                       .read_index = q.read_index,
                       .range_begin = q.is_read ? q.disc_offset : 0,
                       .range_end = q.is_read ? q.disc_offset + q.block.data_length : 0};
  // Refusal is tried before loss, so if both match the same request only the refusal fires. The
  // program gets the fault's value at once and no completion follows.
  if (Fault* f = run_.faults.match(FaultKind::kRefuse, site)) {
    run_.fire(*f);
    return end_async(q, Outcome::kRefused, static_cast<int32_t>(f->value), f);
  }
  // The program sees 0, as if the request had been accepted, but no Pending entry exists, so
  // nothing is ever posted for it.
  if (Fault* f = run_.faults.match(FaultKind::kLose, site)) {
    run_.fire(*f);
    return end_async(q, Outcome::kLost, 0, f);
  }
  // The limit is tested after the faults because refused and lost requests take up no entry.
  if (pending_.size() >= kReplyRecords) return reject(q, kErrLimit);

  // The completion.
  pending_.push_back(completion(q, site, check.usable));
  trace_async(q);
  return q.result;
}

// Checks run to the end without an early exit, so one request can record several violations.
// Nothing is changed in the request itself; the caller acts on the returned tally.
DiscDrive::Checks DiscDrive::check_async(const AsyncRequest& q) {
  const DiscCall& call = q.call;
  const Block& block = q.block;
  Checks check{*this, "IoctlAsync", call};
  check(call.in_len == 32, true, [&] { return fmt::format("inLen {} is not 32", call.in_len); });
  check(call.in % 32 == 0, false,
        [&] { return fmt::format("command block 0x{:08x} is not 32-byte aligned", call.in); });
  check(reserved_zero(block), false,
        [&] { return std::string("reserved bytes of the command block are not zero"); });
  if (call.request == kRequestDiscId) {
    check(block.bytes[0] == kRequestDiscId, true,
          [&] { return fmt::format("command {:#x} is not 0x70", block.bytes[0]); });
    check(block.data_address == call.out, true, [&] {
      return fmt::format("dataAddress 0x{:08x} differs from out 0x{:08x}", block.data_address,
                         call.out);
    });
    check(call.out_len == 32, true,
          [&] { return fmt::format("outLen {} is not 32", call.out_len); });
    check(block.data_length == 0, false,
          [&] { return fmt::format("dataLength {} is not 0", block.data_length); });
    check(block.word_offset == 0, false,
          [&] { return fmt::format("wordOffset {} is not 0", block.word_offset); });
    check(call.out % 32 == 0, false,
          [&] { return fmt::format("out 0x{:08x} is not 32-byte aligned", call.out); });
  } else if (q.is_read) {
    // The command byte of a read differs from its request code: 0x71 in the block against 0xa8 in
    // the call. For the disc ID both are 0x70.
    check(block.bytes[0] == kCommandRead, true,
          [&] { return fmt::format("command {:#x} is not 0x71", block.bytes[0]); });
    check(block.data_address == call.out, true, [&] {
      return fmt::format("dataAddress 0x{:08x} differs from out 0x{:08x}", block.data_address,
                         call.out);
    });
    check(block.data_length == call.out_len, true, [&] {
      return fmt::format("dataLength {} differs from outLen {}", block.data_length, call.out_len);
    });
    // Together with the equality check above, this bounds data_length too, which is the length the
    // completion uses.
    check(call.out_len >= 1 && call.out_len <= kMaxReadLength, true,
          [&] { return fmt::format("outLen {} is not 1 to {}", call.out_len, kMaxReadLength); });
    check(call.out % 32 == 0, false,
          [&] { return fmt::format("out 0x{:08x} is not 32-byte aligned", call.out); });
  } else {
    check(false, true, [&] {
      return fmt::format("request {:#x} is not an asynchronous request", call.request);
    });
  }
  return check;
}

// Fixes status and due time when the request is issued, while run_event moves the data later. A
// forced status takes precedence over the drive's own judgement. Latency counts from now and not
// from the end of earlier requests, so a short request can complete before a longer one issued
// first.
DiscDrive::Pending DiscDrive::completion(const AsyncRequest& q, const FaultSite& site,
                                         bool usable) {
  // Status: a planned one, else the drive's own (a request that failed a check
  // it cannot survive, no disc, a read past the disc's end).
  uint32_t status = kStatusOk;
  if (Fault* forced = run_.faults.match(FaultKind::kStatus, site)) {
    run_.fire(*forced);
    status = static_cast<uint32_t>(forced->value);
  } else if (!usable || !image_.present() ||
             (q.is_read && q.disc_offset + q.block.data_length > image_.size())) {
    // A read may end exactly at the image's size: with 100 bytes, offset 96 and length 4 succeed,
    // while length 5 gives an error. The disc ID has no such test; run_event pads it instead.
    status = kStatusError;
  }

  const uint32_t length = q.is_read ? q.block.data_length : 32;
  Pending p{.number = q.number,
            .request = q.call.request,
            .out = q.call.out,
            .length = length,
            .status = status,
            .disc_offset = q.disc_offset,
            .queue = q.call.queue};

  // Corrupted bytes planned for the data of a read.
  if (q.is_read && run_.faults.any(FaultKind::kCorrupt)) {
    run_.faults.for_each_match(FaultKind::kCorrupt, site, [&](Fault& f) {
      // Matches beyond the fixed capacity are skipped before fire, so they are neither applied nor
      // counted as fired.
      if (p.corrupt_count == p.corrupt.size()) return;
      run_.fire(f);
      // The fault names a disc offset and the entry an index into this read: n 0x1010 in a read at
      // 0x1000 becomes 0x10. This relies on the match passing only faults inside the site's range.
      p.corrupt[p.corrupt_count++] = {static_cast<uint32_t>(f.n - q.disc_offset),
                                      static_cast<uint8_t>(f.value)};
    });
  }

  // When it completes.
  p.due = run_.due_at(run_.clock.now() + latency(q.is_read ? q.disc_offset : 0, length));
  return p;
}

// Ends a request that gets no completion. The fault pointer is kept in last_ and dereferenced by
// last_request_note, so it must be non-null for kLost and kRefused, and the fault must stay at its
// address.
DiscResult DiscDrive::end_async(AsyncRequest& q, Outcome outcome, int32_t value,
                                const Fault* fault) {
  q.result.value = value;
  last_.outcome = outcome;
  last_.result = value;
  last_.fault = fault;
  trace_async(q);
  return q.result;
}

// The line ends with the result, so this has to be called after q.result is settled.
void DiscDrive::trace_async(const AsyncRequest& q) {
  const DiscCall& call = q.call;
  run_.trace.line(TraceCategory::kDisc,
                  "IoctlAsync fd={} request={:#x} command={:#x} dataAddress=0x{:08x} "
                  "dataLength={} wordOffset={} out=0x{:08x} outLen={} queue={} message={:#x} -> {}",
                  call.fd, call.request, q.block.bytes[0], q.block.data_address,
                  q.block.data_length, q.block.word_offset, call.out, call.out_len, call.queue,
                  call.message, q.result.value);
}

// With nothing pending the default Due is returned, which must therefore not sort before a real
// one.
Due DiscDrive::next_event() const {
  Due first;
  for (const Pending& p : pending_) first = std::min(first, p.due);
  return first;
}

// A lost request does not count, since it never entered pending_.
bool DiscDrive::targets(int32_t queue) const {
  return std::any_of(pending_.begin(), pending_.end(),
                     [queue](const Pending& p) { return p.queue == queue; });
}

// Entries come in storage order, which run_event disturbs when it removes one, so the list is not
// sorted by time.
void DiscDrive::list_pending(std::vector<PendingEvent>& out) const {
  for (const Pending& p : pending_) {
    std::string what =
        p.request == kRequestRead
            ? fmt::format("disc request {}: read of {} bytes at disc offset 0x{:x} into 0x{:08x}",
                          p.number, p.length, p.disc_offset, p.out)
            : fmt::format("disc request {}: command 0x{:02x}, {} bytes into 0x{:08x}", p.number,
                          p.request, p.length, p.out);
    out.push_back({p.due.time, what + fmt::format(", completes to queue {}", p.queue)});
  }
}

// At least one request must be pending, as entry 0 is taken without a test. The clock should
// already stand at the due time, because now() is recorded as the completion time.
Posting DiscDrive::run_event(GuestMemory& mem) {
  size_t index = 0;
  for (size_t i = 1; i < pending_.size(); ++i) {
    // Events due at the same microsecond are ordered by the sequence number in Due, so the one
    // issued first wins.
    if (pending_[i].due < pending_[index].due) index = i;
  }
  Pending p = pending_[index];
  // The last entry fills the gap, which is why p is a copy. The order lost here does not matter,
  // since both searches scan the whole list.
  pending_[index] = pending_.back();
  pending_.pop_back();

  // Data: only a successful request transfers any, and a read only bytes the
  // disc holds. A status forced by the fault plan can report success for a
  // read the disc cannot serve (no disc, past its end, longer than a read may
  // be in a lenient run): that read transfers nothing.
  const bool servable =
      p.request != kRequestRead ||
      (image_.present() && p.length <= kMaxReadLength && p.disc_offset + p.length <= image_.size());
  if (p.status == kStatusOk && servable) {
    bool written;
    // A read without corruption is copied straight from the image. Other data goes through
    // scratch_, so that padding and flipped bits never touch the image.
    if (p.request == kRequestRead && p.corrupt_count == 0) {
      written =
          mem.write_bytes(p.out, std::span<const uint8_t>(image_.data() + p.disc_offset, p.length));
    } else {
      const uint8_t* src = image_.data() + p.disc_offset;
      uint32_t available = p.length;
      if (p.request != kRequestRead) {  // the disc ID: the image's first 32 bytes
        src = image_.data();
        // An image shorter than the ID is padded with zeros: 20 bytes of image give 20 bytes of
        // data and 12 zeros.
        available = static_cast<uint32_t>(std::min<uint64_t>(p.length, image_.size()));
      }
      // scratch_ must hold at least kMaxReadLength bytes; servable has already limited reads to
      // that.
      std::fill(scratch_.begin(), scratch_.begin() + p.length, 0);
      std::copy(src, src + available, scratch_.begin());
      // The planned value is an XOR mask: 0x01 turns 0x40 into 0x41. Two entries for one byte
      // combine.
      for (uint8_t i = 0; i < p.corrupt_count; ++i)
        scratch_[p.corrupt[i].first] ^= p.corrupt[i].second;
      written = mem.write_bytes(p.out, std::span<const uint8_t>(scratch_.data(), p.length));
    }
    if (!written) {
      // The status changes before the reply record is written, so the program learns of the failed
      // transfer.
      p.status = kStatusError;
      run_.trace.line(TraceCategory::kDisc, "warning output 0x{:08x} length {} is not writable",
                      p.out, p.length);
    }
  }

  // Reply record.
  const uint32_t records = std::min(kReplyRecords, mem.kernel_region_size() / 8);
  uint32_t reply = 0;
  // A region under 8 bytes holds no record; the test also keeps the modulo below from dividing by
  // zero. The completion is still posted, with message 0.
  if (records > 0) {
    // Records form a ring of request number and status. With 4 records the fifth completion
    // overwrites the first, so the program has to read a record before then.
    reply = mem.kernel_region_base() + 8 * (next_record_++ % records);
    if (!mem.write_word(reply, static_cast<uint32_t>(p.number)) ||
        !mem.write_word(reply + 4, p.status)) {
      run_.trace.line(TraceCategory::kDisc, "warning reply record 0x{:08x} is not writable", reply);
    }
  } else {
    run_.trace.line(TraceCategory::kDisc, "warning no kernel region for reply records");
  }
  // Only a pending outcome is updated, so a late completion cannot overwrite a last request that
  // was lost, refused or rejected.
  if (last_.request == p.request && last_.outcome == Outcome::kPending) {
    last_.outcome = Outcome::kCompleted;
    last_.completed_at = run_.clock.now();
    last_.status = p.status;
  }
  run_.trace.line(TraceCategory::kDisc, "complete request={:#x} status={} reply=0x{:08x}",
                  p.request, p.status, reply);
  // The message is the reply record's address; the request's own message word only appears in the
  // trace.
  return Posting{.queue = p.queue, .message = reply, .source = "completion"};
}

// Leaves requests_ and data_reads_ alone, so the numbering of later requests and reads is
// unaffected.
void DiscDrive::note_rejected(uint32_t request, int32_t result) {
  last_ = Last{.request = request,
               .time = run_.clock.now(),
               .result = result,
               .outcome = Outcome::kRejected};
}

std::string DiscDrive::last_request_note() const {
  if (last_.outcome == Outcome::kNone) return "no device request was made";
  std::string what = last_.request == kRequestRead
                         ? fmt::format("data read {} (request 0xa8)", last_.number)
                         : fmt::format("request {:#x}", last_.request);
  switch (last_.outcome) {
    case Outcome::kPending:
      return fmt::format("last device request: {} at t={}, completion still pending", what,
                         last_.time);
    case Outcome::kCompleted:
      return fmt::format("last device request: {} at t={}, completed at t={} with status {:#x}",
                         what, last_.time, last_.completed_at, last_.status);
    case Outcome::kLost:
      return fmt::format("last device request: {} at t={} has no completion (lost by fault {})",
                         what, last_.time, last_.fault->text);
    case Outcome::kRefused:
      return fmt::format("last device request: {} at t={} was refused with {} by fault {}", what,
                         last_.time, last_.result, last_.fault->text);
    case Outcome::kRejected:
      return fmt::format("last device request: {} at t={} was rejected with {}", what, last_.time,
                         last_.result);
    // Handled by the early return above; listed so that the switch names this outcome too.
    case Outcome::kNone:
      break;
  }
  return {};
}

}  // namespace tarn::platform
