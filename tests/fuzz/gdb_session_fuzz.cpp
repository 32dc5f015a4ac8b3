// Fuzz target: the GDB server's protocol layer on arbitrary client bytes.
//
// Input: the byte stream a client sends, cut into reads at each 0xFF byte;
// bytes arriving while the fake program runs come from the same stream.
// Checked: no crash or undefined behaviour; every packet the server writes
// is well framed (its checksum matches, no raw '#', '$' or '*' in its body),
// and between packets only acks appear.
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>

#include "sim/emu/gdb/gdb_session.h"

namespace {

using namespace tarn::emu::gdb;

// Aborting turns a broken check into a crash the fuzzer records, and unlike assert it still works
// when NDEBUG is defined.
void require(bool ok) {
  if (!ok) std::abort();
}

// Answers depend only on the calls made and the resume count, with no clock or randomness, so a
// saved input replays the same way. Memory is the 256 bytes from 0x1000 to 0x10FF.
class FakeTarget : public DebugTarget {
 public:
  uint32_t regs[kRegisterCount] = {};
  std::map<uint32_t, uint8_t> memory;
  int resumes = 0;

  uint32_t read_register(unsigned n) override {
    require(n < kRegisterCount);
    return regs[n];
  }
  void write_register(unsigned n, uint32_t v) override {
    require(n < kRegisterCount);
    regs[n] = v;
  }
  bool read_memory(uint32_t addr, std::span<uint8_t> out) override {
    for (size_t i = 0; i < out.size(); ++i) {
      if (addr + i < addr || addr + i >= 0x1100 || addr + i < 0x1000) return false;
      // Indexing the map creates a zero for an address not yet written. A read that runs off the
      // end fails with the earlier bytes of `out` already filled.
      out[i] = memory[static_cast<uint32_t>(addr + i)];
    }
    return true;
  }
  bool write_memory(uint32_t addr, std::span<const uint8_t> bytes) override {
    // The sum is widened to 64 bits so an address near 0xFFFFFFFF cannot wrap into range. The
    // whole range is checked before the first store, so a refused write changes nothing.
    if (addr < 0x1000 || uint64_t{addr} + bytes.size() > 0x1100) return false;
    for (size_t i = 0; i < bytes.size(); ++i) memory[static_cast<uint32_t>(addr + i)] = bytes[i];
    return true;
  }
  bool insert_breakpoint(uint32_t) override { return true; }
  bool remove_breakpoint(uint32_t) override { return true; }
  std::optional<bool> watchpoint(int type, uint32_t, uint32_t len, bool) override {
    require(type >= 2 && type <= 4 && len > 0);
    return len <= 64;
  }
  MonitorReply monitor(std::string_view command) override {
    return {command.size() % 2 == 0, std::string(command) + "\n"};
  }
  StopEvent resume(bool step, RunObserver& run) override {
    ++resumes;
    if (resumes % 3 == 0) run.output("console\n");
    if (!step) {
      for (int i = 0; i < 4; ++i) {
        // Each check may consume one more chunk of the input through the connection.
        if (run.interrupted()) return StopEvent::stopped(kSigInt);
      }
    }
    // Resumes 5, 10 and 15 give types 4, 3 and 2, so each watchpoint type turns up. Resume 35 is
    // also a multiple of 7 but stops here, not as an exit.
    if (resumes % 5 == 0) return StopEvent::watched(2 + resumes % 3, 0x1000);
    return resumes % 7 == 0 ? StopEvent::exited(resumes) : StopEvent::stopped(kSigTrap, true);
  }
};

class StreamConnection : public Connection {
 public:
  std::deque<std::string> chunks;
  std::string written;
  bool read(std::string* out) override {
    if (chunks.empty()) return false;
    *out += chunks.front();
    chunks.pop_front();
    return true;
  }
  // An empty queue still counts as success here; only read() reports the end of the stream.
  bool poll(std::string* out) override { return read(out) || true; }
  bool write(std::string_view bytes) override {
    written += bytes;
    return true;
  }
};

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void check_output(const std::string& out) {
  size_t i = 0;
  while (i < out.size()) {
    if (out[i] == '+' || out[i] == '-') {
      ++i;
      continue;
    }
    require(out[i] == '$');
    size_t end = out.find('#', i + 1);
    // Both checksum digits must exist before they are indexed below.
    require(end != std::string::npos && end + 2 < out.size());
    uint8_t sum = 0;
    for (size_t k = i + 1; k < end; ++k) {
      require(out[k] != '$' && out[k] != '*');
      sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(out[k]));
    }
    require(hex(out[end + 1]) >= 0 && hex(out[end + 2]) >= 0);
    // For "$OK#9a" the body sums to 0x4F + 0x4B = 0x9A, and the digits give 9 << 4 | 10, the same
    // value.
    require((hex(out[end + 1]) << 4 | hex(out[end + 2])) == sum);
    i = end + 3;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StreamConnection c;
  std::string chunk;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF) {
      c.chunks.push_back(chunk);
      chunk.clear();
    } else {
      chunk += char(data[i]);
    }
  }
  // Pushed even when empty, so the session gets at least one successful read.
  c.chunks.push_back(chunk);
  FakeTarget target;
  GdbSession session(c, target);
  session.run();
  check_output(c.written);
  return 0;
}
