// See gdb_session.h.
#include "sim/emu/gdb/gdb_session.h"

#include <fmt/format.h>

#include <charconv>
#include <vector>

#include "sim/emu/gdb/target_description.h"

namespace tarn::emu::gdb {
namespace {

// Told to gdb in the qSupported reply, and the base for the size limits of memory, console and
// description replies below.
constexpr size_t kPacketSize = 0x4000;                  // the largest packet the server takes
// Each byte takes two hex digits: 0x4000 / 2 - 8 = 8184 bytes give 16368 digits, which leaves 16
// characters of the packet size for the framing.
constexpr size_t kMaxMemoryRead = kPacketSize / 2 - 8;  // bytes of an 'm' reply

// Takes bare hex digits only, with no "0x" and nothing after them: "1f" gives 31, while "1g" and
// "" give nullopt. Sixteen digits are the most that fit in 64 bits.
std::optional<uint64_t> parse_hex(std::string_view s) {
  uint64_t v = 0;
  if (s.empty() || s.size() > 16) return std::nullopt;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// "addr,len" with both in hex; the range must lie in the 32-bit space.
bool parse_range(std::string_view s, uint32_t* addr, size_t* len) {
  size_t comma = s.find(',');
  if (comma == std::string_view::npos) return false;
  auto a = parse_hex(s.substr(0, comma));
  auto l = parse_hex(s.substr(comma + 1));
  // The address is checked first, so the subtraction cannot wrap. With addr ffffff00 a length of
  // 100 (hex) just reaches the end of the space and passes, and 101 is refused.
  if (!a || !l || *a > 0xFFFFFFFFu || *l > 0x100000000u - *a) return false;
  *addr = static_cast<uint32_t>(*a);
  *len = static_cast<size_t>(*l);
  return true;
}

// Two lower-case digits per byte, leading zero kept: the bytes 0a ff become "0aff".
std::string to_hex(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

// The inverse of to_hex. An odd number of digits or a bad pair fails; after a bad pair *out holds
// the bytes before it, so callers must drop it on false.
bool from_hex(std::string_view hex, std::vector<uint8_t>* out) {
  if (hex.size() % 2) return false;
  out->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    auto v = parse_hex(hex.substr(i, 2));
    if (!v) return false;
    out->push_back(static_cast<uint8_t>(*v));
  }
  return true;
}

// The core is big-endian (BE32): registers travel most significant byte first.
std::string register_hex(uint32_t v) { return fmt::format("{:08x}", v); }

// Exactly eight digits, as register_hex writes them; a shorter value is refused rather than
// padded.
std::optional<uint32_t> register_value(std::string_view hex) {
  if (hex.size() != 8) return std::nullopt;
  auto v = parse_hex(hex);
  if (!v) return std::nullopt;
  return static_cast<uint32_t>(*v);
}

// gdb's register number to the target's: r0-r15, then cpsr.
std::optional<unsigned> target_register(uint64_t regnum) {
  if (regnum < 16) return static_cast<unsigned>(regnum);
  if (regnum == kCpsrRegnum) return kCpsr;
  return std::nullopt;
}

// The two fixed answers. An empty reply is the third kind and means something else: the packet is
// not supported, so gdb may try another way.
const std::string kOk = "OK";
const std::string kError = "E01";

}  // namespace

GdbSession::GdbSession(Connection& connection, DebugTarget& target)
    : connection_(connection), target_(target) {}

// Decodes the client's bytes and answers each packet before the next is looked at. A resume packet
// blocks inside handle() until the program stops. The end is tested only after the reply is sent,
// so the OK to a D or vKill and the W of an exit still reach gdb.
SessionEnd GdbSession::run() {
  while (!end_) {
    if (unread_at_ == unread_.size()) {
      unread_.clear();
      unread_at_ = 0;
      if (!connection_.read(&unread_)) {
        end_ = SessionEnd::kDisconnected;
        break;
      }
    }
    // One byte at a time from the session's buffer: what follows a 'c' in
    // the same read is still there for interrupted() while the program runs.
    while (unread_at_ < unread_.size()) {
      // The index moves on before the packet is handled: interrupted() may empty the buffer and
      // set the index to 0 meanwhile, and the inner loop then simply ends.
      auto event = decoder_.feed(unread_[unread_at_++]);
      if (!event) continue;
      switch (event->kind) {
        case RspEvent::Kind::kPacket: {
          if (!no_ack_) connection_.write("+");
          auto reply = handle(event->payload);
          if (reply) send(*reply);
          // Set only after the reply, so that QStartNoAckMode itself is still acknowledged with
          // "+".
          if (start_no_ack_) no_ack_ = true;
          break;
        }
        case RspEvent::Kind::kBadPacket:
          if (!no_ack_) connection_.write("-");
          break;
        case RspEvent::Kind::kNack:
          // Repeats the last reply as framed; before the first reply there is nothing to repeat.
          if (!last_sent_.empty()) connection_.write(last_sent_);
          break;
        case RspEvent::Kind::kAck:
        case RspEvent::Kind::kInterrupt:  // the program is stopped already
          break;
      }
      if (end_) break;
    }
    // A failed write only sets gone_; the session ends here, once the bytes already read are used
    // up.
    if (gone_ && !end_) end_ = SessionEnd::kDisconnected;
  }
  return *end_;
}

// The framed packet is stored before it is written, so a '-' from the client can have it sent
// again.
void GdbSession::send(std::string_view payload) {
  last_sent_ = frame_packet(payload);
  if (!connection_.write(last_sent_)) gone_ = true;
}

// Called through the RunObserver while handle() is still inside target_.resume. It uses the same
// decoder as run(), so a packet split between the two is continued, not lost track of. Events
// other than the interrupt are discarded here.
bool GdbSession::interrupted() {
  // First the bytes read with the packet that resumed the program.
  std::string bytes = unread_.substr(unread_at_);
  unread_.clear();
  unread_at_ = 0;
  // A lost client counts as an interrupt, so the program stops; resume() then sees gone_ and ends
  // the session.
  if (!connection_.poll(&bytes)) {
    gone_ = true;
    return true;
  }
  bool hit = false;
  // The loop does not stop at the interrupt: the remaining bytes have left the buffer and must
  // still pass through the decoder.
  for (char c : bytes) {
    auto event = decoder_.feed(c);
    if (event && event->kind == RspEvent::Kind::kInterrupt) hit = true;
  }
  return hit;
}

// Chooses by the first character. An empty string is a reply too, "not supported"; only nullopt
// sends nothing.
std::optional<std::string> GdbSession::handle(std::string_view p) {
  if (p.empty()) return "";
  std::string_view args = p.substr(1);
  switch (p[0]) {
    case '?':
      // The stop last reported, or "S05" while the program has not been resumed yet.
      return last_stop_;
    case 'g':
      return read_registers();
    case 'G':
      return write_registers(args);
    case 'p':
      return read_register(args);
    case 'P':
      return write_register(args);
    case 'm':
      return read_memory(args);
    case 'M':
      return write_memory(args, false);
    case 'X':
      return write_memory(args, true);
    case 'Z':
    case 'z':
      return breakpoint(args, p[0] == 'Z');
    case 'c':
    case 's':
      // An address argument (resume elsewhere) is honoured through pc.
      if (!args.empty()) {
        // "c8000" sets r15 to 0x8000 and then continues. A bad address is answered with an error
        // and the program does not run.
        auto addr = parse_hex(args);
        if (!addr || *addr > 0xFFFFFFFFu) return kError;
        target_.write_register(15, static_cast<uint32_t>(*addr));
      }
      return resume(p[0] == 's');
    case 'C':
    case 'S':
      // The signal is not delivered: the core has no signal to take.
      return resume(p[0] == 'S');
    case 'H':
    case 'T':  // the one thread is always there
      return kOk;
    case 'k':
      // k has no reply, unlike vKill, which is answered with OK.
      end_ = SessionEnd::kKilled;
      return std::nullopt;
    case 'D':
      end_ = SessionEnd::kDetached;
      return kOk;
    case 'q':
    case 'Q':
      return query(p);
    case 'v':
      return v_packet(p);
    default:
      return "";
  }
}

// Turns a stop into the packet gdb waits for after a resume. A hit of a write watchpoint at 0x1000
// with pc 0x8004 and signal 5 gives "T05watch:00001000;0f:00008004;thread:1;".
std::string GdbSession::stop_reply(const StopEvent& stop) {
  if (stop.kind == StopEvent::Kind::kExited) {
    end_ = SessionEnd::kExited;
    // The end of the run ends the session as well. The packet has room for the low eight bits of
    // the status: 130 becomes "W82".
    return fmt::format("W{:02x}", stop.status & 0xFF);
  }
  std::string reply = fmt::format("T{:02x}", stop.signal);
  // The reason is named only if the client announced swbreak in qSupported.
  if (stop.breakpoint && swbreak_) reply += "swbreak:;";
  if (stop.watch_type >= 2 && stop.watch_type <= 4) {
    // Indexed by type minus 2, so the order must follow gdb's Z numbers: 2 write, 3 read, 4 either
    // access.
    static constexpr const char* kReason[] = {"watch", "rwatch", "awatch"};
    reply += fmt::format("{}:{:08x};", kReason[stop.watch_type - 2], stop.watch_addr);
  }
  // 0f is register 15 in hex; sending pc along spares gdb a register request at each stop. The
  // thread number must match the one query() gives for qC and qfThreadInfo.
  reply += fmt::format("0f:{};thread:1;", register_hex(target_.read_register(15)));
  last_stop_ = reply;
  return reply;
}

// Passes the session itself as the observer, through which the target asks for interrupts and
// hands over console text during the run.
std::optional<std::string> GdbSession::resume(bool step) {
  StopEvent stop = target_.resume(step, *this);
  // Tested before the stop is looked at: with no client left to tell, the session ends as
  // disconnected whatever the stop was.
  if (gone_) {
    end_ = SessionEnd::kDisconnected;
    return std::nullopt;
  }
  return stop_reply(stop);
}

void GdbSession::send_output(std::string_view text) {
  // 4096 bytes of text become 8192 digits after the "O", about half of the packet size.
  constexpr size_t kChunk = kPacketSize / 4;  // bytes of text per O packet
  while (!text.empty() && !gone_) {
    std::string_view part = text.substr(0, kChunk);
    text.remove_prefix(part.size());
    // Appended rather than "O" + hex: GCC 12 at -O3 warns falsely
    // (-Wrestrict) on a literal plus a temporary string.
    std::string payload = "O";
    payload += to_hex(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(part.data()), part.size()));
    if (!connection_.write(frame_packet(payload))) gone_ = true;
  }
}

// The command arrives as hex and its text goes out as O packets. They must precede the returned OK
// or E01, which gdb takes as the end of the command.
std::string GdbSession::monitor(std::string_view hex_command) {
  std::vector<uint8_t> bytes;
  if (hex_command.empty() || !from_hex(hex_command, &bytes)) return kError;
  MonitorReply reply =
      target_.monitor(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  send_output(reply.text);
  return reply.ok ? kOk : kError;
}

// Registers follow each other in the target's numbering, eight digits each and no separators, so a
// value's place alone says which register it is.
std::string GdbSession::read_registers() {
  std::string out;
  for (unsigned n = 0; n < kRegisterCount; ++n) out += register_hex(target_.read_register(n));
  return out;
}

// All values are parsed before the first is written, so a malformed G packet changes no register.
std::string GdbSession::write_registers(std::string_view hex) {
  if (hex.size() != size_t{kRegisterCount} * 8) return kError;
  uint32_t values[kRegisterCount];
  for (unsigned n = 0; n < kRegisterCount; ++n) {
    auto v = register_value(hex.substr(size_t{n} * 8, 8));
    if (!v) return kError;
    values[n] = *v;
  }
  for (unsigned n = 0; n < kRegisterCount; ++n) target_.write_register(n, values[n]);
  return kOk;
}

// The number is in hex: "pf" reads r15. A number target_register does not know gives an error.
std::string GdbSession::read_register(std::string_view args) {
  auto regnum = parse_hex(args);
  auto n = regnum ? target_register(*regnum) : std::nullopt;
  if (!n) return kError;
  return register_hex(target_.read_register(*n));
}

// "Pf=00008000" sets r15 to 0x8000; the value needs all eight digits.
std::string GdbSession::write_register(std::string_view args) {
  size_t eq = args.find('=');
  if (eq == std::string_view::npos) return kError;
  auto regnum = parse_hex(args.substr(0, eq));
  auto n = regnum ? target_register(*regnum) : std::nullopt;
  auto v = register_value(args.substr(eq + 1));
  if (!n || !v) return kError;
  target_.write_register(*n, *v);
  return kOk;
}

std::string GdbSession::read_memory(std::string_view args) {
  uint32_t addr;
  size_t len;
  if (!parse_range(args, &addr, &len)) return kError;
  // A longer request is cut, not refused; gdb asks again for the rest.
  len = std::min(len, kMaxMemoryRead);
  std::vector<uint8_t> bytes(len);
  if (target_.read_memory(addr, bytes)) return to_hex(bytes);
  // A read that runs into unmapped memory gives the bytes before it.
  size_t good = 0;
  // Reads byte by byte until the first failure: if only 4 of 16 bytes are mapped, the reply has 8
  // digits. The address cannot wrap, as parse_range kept the range within 32 bits.
  while (good < len &&
         target_.read_memory(addr + static_cast<uint32_t>(good), std::span(&bytes[good], 1))) {
    ++good;
  }
  if (good == 0) return kError;
  return to_hex(std::span(bytes.data(), good));
}

std::string GdbSession::write_memory(std::string_view args, bool binary) {
  // The first colon is the separator even when X data contains colons, since the address and
  // length before it are hex digits and a comma.
  size_t colon = args.find(':');
  uint32_t addr;
  size_t len;
  if (colon == std::string_view::npos || !parse_range(args.substr(0, colon), &addr, &len)) {
    return kError;
  }
  std::string_view data = args.substr(colon + 1);
  std::vector<uint8_t> bytes;
  if (binary) {
    std::string raw = unescape_binary(data);
    bytes.assign(raw.begin(), raw.end());
  } else if (!from_hex(data, &bytes)) {
    return kError;
  }
  // The stated length counts bytes after unescaping or hex decoding. A mismatch is refused before
  // memory is touched.
  if (bytes.size() != len) return kError;
  if (len == 0) return kOk;  // gdb probes for X with an empty write
  return target_.write_memory(addr, bytes) ? kOk : kError;
}

std::string GdbSession::breakpoint(std::string_view args, bool insert) {
  // Types 2 to 4 are watchpoints. Type 1, a hardware breakpoint, falls through to the empty reply
  // further down.
  if (args.starts_with("2,") || args.starts_with("3,") || args.starts_with("4,")) {
    return watchpoint(args, insert);
  }
  // Otherwise only software breakpoints (type 0); kind 2 (Thumb), 3 (32-bit
  // Thumb) or 4 (ARM) says how wide the instruction is, which does not
  // matter here.
  if (!args.starts_with("0,")) return "";
  std::string_view rest = args.substr(2);
  size_t comma = rest.find(',');
  // Without a comma, substr takes the whole rest; the next line refuses that case before the comma
  // is used as a position.
  auto addr = parse_hex(rest.substr(0, comma));
  if (!addr || *addr > 0xFFFFFFFFu || comma == std::string_view::npos) return kError;
  std::string_view kind_text = rest.substr(comma + 1);
  kind_text = kind_text.substr(0, kind_text.find(';'));  // conditions are not supported
  auto kind = parse_hex(kind_text);
  // The kind is checked but not passed on: "0,8000,2" and "0,8000,4" set the same breakpoint.
  if (!kind || *kind < 2 || *kind > 4) return kError;
  bool ok = insert ? target_.insert_breakpoint(static_cast<uint32_t>(*addr))
                   : target_.remove_breakpoint(static_cast<uint32_t>(*addr));
  return ok ? kOk : kError;
}

std::string GdbSession::watchpoint(std::string_view args, bool insert) {
  // "TYPE,ADDR,LENGTH" with a length of bytes.
  const int type = args[0] - '0';
  uint32_t addr;
  size_t len;
  // parse_range lets through a length of 2^32 at address 0, which would become 0 in the 32-bit
  // length of the target.
  if (!parse_range(args.substr(2), &addr, &len) || len == 0 || len > 0xFFFFFFFFu) return kError;
  auto done = target_.watchpoint(type, addr, static_cast<uint32_t>(len), insert);
  // nullopt and false differ for gdb: the first says such watchpoints are not supported, the
  // second that this one failed.
  if (!done) return "";
  return *done ? kOk : kError;
}

// Answers the general queries; an unknown one gets the empty reply, which gdb takes as not
// supported.
std::string GdbSession::query(std::string_view p) {
  if (p.starts_with("qSupported")) {
    swbreak_ = p.find("swbreak+") != std::string_view::npos;
    return fmt::format("PacketSize={:x};qXfer:features:read+;QStartNoAckMode+;swbreak+",
                       kPacketSize);
  }
  if (p == "QStartNoAckMode") {
    // The reply is still acked; from the next packet on neither side acks.
    start_no_ack_ = true;
    return kOk;
  }
  if (p.starts_with("qRcmd,")) return monitor(p.substr(6));
  if (p == "qAttached") return "0";  // the server started the program: quitting kills it
  if (p == "qC") return "QC1";
  // The thread list comes in two steps: "m1" names the one thread, and the "l" of the next query
  // ends the list.
  if (p == "qfThreadInfo") return "m1";
  if (p == "qsThreadInfo") return "l";
  if (p.starts_with("qXfer:features:read:")) {
    // After the 20 characters of the prefix comes "target.xml:OFFSET,LENGTH", with both numbers in
    // hex.
    std::string_view rest = p.substr(20);
    size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return "E00";
    if (rest.substr(0, colon) != "target.xml") return "E00";
    size_t comma = rest.find(',', colon);
    if (comma == std::string_view::npos) return "E00";
    auto offset = parse_hex(rest.substr(colon + 1, comma - colon - 1));
    auto length = parse_hex(rest.substr(comma + 1));
    if (!offset || !length) return "E00";
    std::string_view xml = target_xml();
    // Reading at or past the end is not an error: a bare "l" says there is no more.
    if (*offset >= xml.size()) return "l";
    std::string_view part = xml.substr(*offset, std::min<uint64_t>(*length, kPacketSize / 2));
    // "l" marks the last part and "m" says more follows. Of 5000 characters, a request for 0,fff
    // gets 4095 with "m", and one for fff,fff gets the other 905 with "l".
    bool last = *offset + part.size() >= xml.size();
    std::string reply = last ? "l" : "m";  // appended: GCC 12 -O3 warns falsely on "x" + string
    reply += part;
    return reply;
  }
  return "";
}

std::optional<std::string> GdbSession::v_packet(std::string_view p) {
  if (p == "vMustReplyEmpty") return "";
  if (p == "vCont?") return "vCont;c;C;s;S";
  if (p.starts_with("vCont;")) {
    // All-stop with one thread: the first action decides.
    char action = p.size() > 6 ? p[6] : '\0';
    if (action == 'c' || action == 'C') return resume(false);
    if (action == 's' || action == 'S') return resume(true);
    return kError;
  }
  // Matches by prefix, so a process id after it is ignored: there is only one program to kill.
  if (p.starts_with("vKill")) {
    end_ = SessionEnd::kKilled;
    return kOk;
  }
  return "";
}

}  // namespace tarn::emu::gdb
