// The GDB server's protocol layer against a fake target and a scripted
// connection: framing, acks and checksums, each command's reply, resuming
// with breakpoints, the 0x03 interrupt while running, and the ends of a
// session.
#include "sim/emu/gdb/gdb_session.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>
#include <vector>

#include "sim/emu/gdb/rsp_packet.h"
#include "sim/emu/gdb/target_description.h"

namespace tarn::emu::gdb {
namespace {

class FakeTarget : public DebugTarget {
 public:
  uint32_t regs[kRegisterCount] = {};
  std::map<uint32_t, uint8_t> memory;  // mapped bytes
  std::set<uint32_t> breakpoints;
  std::vector<bool> resumes;  // step?
  // What resume does: the scripted stop, or run until interrupted.
  std::deque<StopEvent> stops;
  bool run_until_interrupted = false;
  int polls = 0;

  FakeTarget() {
    for (uint32_t a = 0x1000; a < 0x1010; ++a) memory[a] = static_cast<uint8_t>(a);
  }
  uint32_t read_register(unsigned n) override { return regs[n]; }
  void write_register(unsigned n, uint32_t v) override { regs[n] = v; }
  bool read_memory(uint32_t addr, std::span<uint8_t> out) override {
    for (size_t i = 0; i < out.size(); ++i) {
      auto it = memory.find(addr + static_cast<uint32_t>(i));
      if (it == memory.end()) return false;
      out[i] = it->second;
    }
    return true;
  }
  bool write_memory(uint32_t addr, std::span<const uint8_t> bytes) override {
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (!memory.count(addr + static_cast<uint32_t>(i))) return false;
    }
    for (size_t i = 0; i < bytes.size(); ++i) memory[addr + static_cast<uint32_t>(i)] = bytes[i];
    return true;
  }
  bool insert_breakpoint(uint32_t addr) override { return breakpoints.insert(addr), true; }
  std::vector<std::string> watch_calls;  // "Z2 1000 4"
  std::optional<bool> watchpoint(int type, uint32_t addr, uint32_t len, bool insert) override {
    watch_calls.push_back(fmt::format("{}{} {:x} {:x}", insert ? 'Z' : 'z', type, addr, len));
    return len <= 0x100;  // a longer one is refused
  }
  bool remove_breakpoint(uint32_t addr) override { return breakpoints.erase(addr), true; }
  std::vector<std::string> monitor_commands;
  MonitorReply monitor(std::string_view command) override {
    monitor_commands.emplace_back(command);
    if (command == "big") return {true, std::string(0x3000, 'x')};
    return {command != "bad", "said " + std::string(command) + "\n"};
  }
  int restarts = 0, kills = 0;
  bool restart_fails = false;
  bool restart(std::string* why) override {
    if (restart_fails) return *why = "cannot", false;
    ++restarts;
    regs[15] = 0x10000000;
    return true;
  }
  void kill() override { ++kills; }
  bool reversible = false;
  std::vector<bool> reverses;  // step?
  bool can_reverse() const override { return reversible; }
  StopEvent reverse(bool step, RunObserver&, const SessionFlags&) override {
    reverses.push_back(step);
    return step ? StopEvent::stopped(kSigTrap) : StopEvent::at_history_begin();
  }
  std::string console;  // printed while the program runs
  StopEvent resume(bool step, RunObserver& run) override {
    resumes.push_back(step);
    if (!console.empty()) run.output(console);
    if (run_until_interrupted) {
      while (!run.interrupted()) ++polls;
      return StopEvent::stopped(kSigInt);
    }
    StopEvent stop = stops.empty() ? StopEvent::stopped(kSigTrap) : stops.front();
    if (!stops.empty()) stops.pop_front();
    return stop;
  }
};

// Hands the session its input in the given chunks, then reports the client gone.
class ScriptedConnection : public Connection {
 public:
  std::deque<std::string> reads;
  std::deque<std::string> polls;  // what arrives while the program runs
  std::string written;

  bool read(std::string* out) override {
    if (reads.empty()) return false;
    *out += reads.front();
    reads.pop_front();
    return true;
  }
  bool poll(std::string* out) override {
    if (polls.empty()) return true;
    if (polls.front() == "<gone>") return false;
    *out += polls.front();
    polls.pop_front();
    return true;
  }
  bool write(std::string_view bytes) override {
    written += bytes;
    return true;
  }
};

TEST(GdbPacket, FramesAndEscapes) {
  EXPECT_EQ(frame_packet("OK"), "$OK#9a");
  EXPECT_EQ(frame_packet(""), "$#00");
  // '#', '$', '}' and '*' never appear raw in a body.
  EXPECT_EQ(frame_packet("a#b*"),
            "$a}\x03"
            "b}\x0a"
            "#ca");
  EXPECT_EQ(unescape_binary(escape_binary(std::string("\x00}#$*x", 6))),
            std::string("\x00}#$*x", 6));
}

TEST(GdbPacket, DecodesPacketsAcksAndInterrupts) {
  PacketDecoder d;
  std::vector<RspEvent> events;
  for (char c : std::string("+-\x03xx$g#67$g#00$m1,2#fc")) {
    if (auto e = d.feed(c)) events.push_back(*e);
  }
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0].kind, RspEvent::Kind::kAck);
  EXPECT_EQ(events[1].kind, RspEvent::Kind::kNack);
  EXPECT_EQ(events[2].kind, RspEvent::Kind::kInterrupt);
  EXPECT_EQ(events[3].kind, RspEvent::Kind::kPacket);
  EXPECT_EQ(events[3].payload, "g");
  EXPECT_EQ(events[4].kind, RspEvent::Kind::kBadPacket);  // wrong checksum
  EXPECT_EQ(events[5].kind, RspEvent::Kind::kPacket);
  EXPECT_EQ(events[5].payload, "m1,2");

  // A body without an end is cut off, and the stream recovers.
  PacketDecoder big;
  int bad = 0;
  for (size_t i = 0; i < 3 * PacketDecoder::kMaxBody; ++i) {
    auto e = big.feed(i == 0 ? '$' : 'x');
    bad += e && e->kind == RspEvent::Kind::kBadPacket;
  }
  EXPECT_EQ(bad, 1);
  std::optional<RspEvent> last;
  for (char c : std::string("$g#67")) last = big.feed(c);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->payload, "g");
}

struct Case {
  std::string packet;
  std::string reply;
};

class GdbCommand : public ::testing::Test {
 protected:
  FakeTarget target;
  ScriptedConnection connection;
  GdbSession session{connection, target};

  std::string reply(std::string_view packet) { return session.handle(packet).value_or("<none>"); }
  void expect_all(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(reply(c.packet), c.reply) << c.packet;
  }
};

TEST_F(GdbCommand, RegistersTravelBigEndian) {
  target.regs[0] = 0x11223344;
  target.regs[15] = 0x10000100;
  target.regs[kCpsr] = 0x600000F3;
  std::string g = reply("g");
  ASSERT_EQ(g.size(), kRegisterCount * 8);
  const auto reg = [&g](std::size_t n) { return g.substr(n * 8, 8); };
  EXPECT_EQ(reg(0), "11223344");
  EXPECT_EQ(reg(15), "10000100");
  EXPECT_EQ(reg(16), "600000f3");
  expect_all({
      {"p0", "11223344"},
      {"p19", "600000f3"},  // cpsr is gdb's register 25
      {"p10", "E01"},       // 16-24 do not exist
      {"pzz", "E01"},
      {"P1=deadbeef", "OK"},
      {"p1", "deadbeef"},
      {"P19=00000030", "OK"},
      {"P1=dead", "E01"},  // a register is 4 bytes
      {"P20=00000000", "E01"},
      {"G00", "E01"},
  });
  EXPECT_EQ(target.regs[kCpsr], 0x30u);
  std::string all;
  for (unsigned n = 0; n < kRegisterCount; ++n) all += fmt::format("{:08x}", n * 0x01010101u);
  EXPECT_EQ(reply("G" + all), "OK");
  EXPECT_EQ(target.regs[2], 0x02020202u);
  EXPECT_EQ(target.regs[kCpsr], 0x10101010u);
}

TEST_F(GdbCommand, MemoryInAddressOrder) {
  expect_all({
      {"m1000,4", "00010203"},
      {"m100e,4", "0e0f"},  // stops at the end of mapped memory
      {"m2000,4", "E01"},
      {"m1000", "E01"},
      {"mffffffff,2", "E01"},  // wraps past the 32-bit space
      {"m1,ffffffffffffffff", "E01"},
      {"M1000,2:abcd", "OK"},
      {"m1000,3", "abcd02"},
      {"M1000,2:abc", "E01"},     // odd hex
      {"M1000,3:abcd", "E01"},    // length disagrees
      {"M100f,2:0000", "E01"},    // runs off the end
      {"X1000,0:", "OK"},         // gdb's probe for X
      {"X1001,2:}\x03}]", "OK"},  // escaped '#' and '}'
      {"m1001,2", "237d"},
  });
}

// Numbers and data are hex of either case, with no sign, prefix or more
// digits than a 64-bit number holds.
TEST_F(GdbCommand, HexOfEitherCaseOnly) {
  expect_all({
      {"m100A,2", "0a0b"},
      {"m0000000000001000,1", "00"},  // sixteen digits
      {"m00000000000001000,1", "E01"},
      {"m+1000,1", "E01"},
      {"m-1000,1", "E01"},
      {"m0x1000,1", "E01"},
      {"m 1000,1", "E01"},
      {"m1000,", "E01"},
      {"M1000,2:ABcD", "OK"},
      {"m1000,2", "abcd"},
      {"M1000,1:g0", "E01"},
      {"P1=DEADBEEF", "OK"},
      {"p1", "deadbeef"},
      {"P1=+eadbeef", "E01"},
  });
}

TEST_F(GdbCommand, BreakpointsAndQueries) {
  expect_all({
      {"Z0,10000100,4", "OK"},
      {"Z0,10000200,2", "OK"},
      {"Z0,10000300,3", "OK"},
      {"Z0,10000400,1", "E01"},  // no such kind
      {"Z0,zz,2", "E01"},
      {"Z1,10000100,4", ""},  // hardware breakpoints: not supported
      {"z0,10000200,2", "OK"},
      {"qAttached", "0"},
      {"qC", "QC1"},
      {"qfThreadInfo", "m1"},
      {"qsThreadInfo", "l"},
      {"Hg0", "OK"},
      {"Hc-1", "OK"},
      {"T1", "OK"},
      {"vMustReplyEmpty", ""},
      {"vCont?", "vCont;c;C;s;S"},
      {"qTStatus", ""},
      {"?", "S05"},
      {"qXfer:features:read:other.xml:0,100", "E00"},
  });
  EXPECT_EQ(target.breakpoints, (std::set<uint32_t>{0x10000100, 0x10000300}));
  std::string supported = reply("qSupported:multiprocess+;swbreak+;hwbreak+");
  EXPECT_NE(supported.find("PacketSize="), std::string::npos);
  EXPECT_NE(supported.find("qXfer:features:read+"), std::string::npos);
  EXPECT_NE(supported.find("QStartNoAckMode+"), std::string::npos);
}

TEST_F(GdbCommand, WatchpointsOfEachKind) {
  expect_all({
      {"Z2,10000100,4", "OK"},
      {"Z3,10000102,1", "OK"},
      {"Z4,10000104,2", "OK"},
      {"z2,10000100,4", "OK"},
      {"Z2,10000100,101", "E01"},  // the target refuses
      {"Z2,10000100,0", "E01"},    // empty
      {"Z2,ffffffff,2", "E01"},    // past the 32-bit space
      {"Z2,10000100,100000000", "E01"},
      {"Z2,zz,4", "E01"},
      {"Z2,10000100", "E01"},
      {"Z2,", "E01"},
      {"Z2", ""},  // no such packet
      {"Z5,10000100,4", ""},
  });
  EXPECT_EQ(target.watch_calls,
            (std::vector<std::string>{"Z2 10000100 4", "Z3 10000102 1", "Z4 10000104 2",
                                      "z2 10000100 4", "Z2 10000100 101"}));
  target.regs[15] = 0x1000029e;
  target.stops = {StopEvent::watched(2, 0x10023002), StopEvent::watched(3, 0x10023024),
                  StopEvent::watched(4, 0x10023000)};
  expect_all({
      {"c", "T05watch:10023002;0f:1000029e;thread:1;"},
      {"c", "T05rwatch:10023024;0f:1000029e;thread:1;"},
      {"c", "T05awatch:10023000;0f:1000029e;thread:1;"},
  });
}

TEST_F(GdbCommand, TargetDescriptionInPieces) {
  std::string xml;
  for (size_t offset = 0;;) {
    std::string part = reply(fmt::format("qXfer:features:read:target.xml:{:x},40", offset));
    ASSERT_FALSE(part.empty());
    xml += part.substr(1);
    offset += part.size() - 1;
    if (part[0] == 'l') break;
    ASSERT_EQ(part[0], 'm');
  }
  EXPECT_EQ(xml, target_xml());
  EXPECT_NE(xml.find("<architecture>armv5te</architecture>"), std::string::npos);
  EXPECT_NE(xml.find("org.gnu.gdb.arm.core"), std::string::npos);
  EXPECT_EQ(reply(fmt::format("qXfer:features:read:target.xml:{:x},40", xml.size())), "l");
}

TEST_F(GdbCommand, ResumeReportsStops) {
  target.regs[15] = 0x10000104;
  reply("qSupported:swbreak+");
  target.stops = {StopEvent::stopped(kSigTrap, true), StopEvent::stopped(kSigTrap),
                  StopEvent::stopped(kSigSegv), StopEvent::stopped(kSigIll), StopEvent::exited(5)};
  expect_all({
      {"c", "T05swbreak:;0f:10000104;thread:1;"},
      {"vCont;s:1", "T050f:10000104;thread:1;"},
      {"?", "T050f:10000104;thread:1;"},
      {"vCont;c", "T0b0f:10000104;thread:1;"},
      {"s", "T040f:10000104;thread:1;"},
      {"c", "W05"},
  });
  EXPECT_EQ(target.resumes, (std::vector<bool>{false, true, false, true, false}));
  EXPECT_EQ(session.end(), SessionEnd::kExited);
}

TEST_F(GdbCommand, ResumeAtAnAddress) {
  EXPECT_EQ(reply("c10000200"), "T050f:10000200;thread:1;");
  EXPECT_EQ(reply("czz"), "E01");
}

std::string hex_of(std::string_view text) {
  std::string out;
  for (char c : text) out += fmt::format("{:02x}", static_cast<uint8_t>(c));
  return out;
}

// The O packets written before a reply, decoded.
std::string console_text(const std::string& written) {
  std::string text;
  for (size_t at = written.find("$O"); at != std::string::npos; at = written.find("$O", at + 1)) {
    size_t end = written.find('#', at);
    for (size_t i = at + 2; i + 1 < end; i += 2) {
      text += static_cast<char>(std::stoi(written.substr(i, 2), nullptr, 16));
    }
  }
  return text;
}

TEST_F(GdbCommand, MonitorCommandsPrintToTheConsole) {
  expect_all({
      {"qRcmd," + hex_of("status"), "OK"},
      {"qRcmd," + hex_of("bad"), "E01"},  // the command failed: its text says why
      {"qRcmd,", "E01"},                  // no command
      {"qRcmd,7", "E01"},                 // odd hex
      {"qRcmd,zz", "E01"},
  });
  EXPECT_EQ(target.monitor_commands, (std::vector<std::string>{"status", "bad"}));
  EXPECT_EQ(console_text(connection.written), "said status\nsaid bad\n");
  // Long output is cut into packets the client can take.
  connection.written.clear();
  EXPECT_EQ(reply("qRcmd," + hex_of("big")), "OK");
  EXPECT_EQ(console_text(connection.written), std::string(0x3000, 'x'));
  for (size_t at = 0; (at = connection.written.find('$', at)) != std::string::npos; ++at) {
    EXPECT_LE(connection.written.find('#', at) - at, 0x4000u);
  }
}

TEST_F(GdbCommand, ConsoleTextWhileRunningComesBeforeTheStop) {
  target.console = "Iteration 0\n";
  EXPECT_EQ(reply("c"), "T050f:00000000;thread:1;");
  EXPECT_EQ(connection.written, "$O497465726174696f6e20300a#c9");
}

TEST_F(GdbCommand, KillAndDetachEndTheSession) {
  EXPECT_EQ(reply("k"), "<none>");
  EXPECT_EQ(session.end(), SessionEnd::kKilled);
  GdbSession other(connection, target);
  EXPECT_EQ(other.handle("vKill;1"), "OK");
  EXPECT_EQ(other.end(), SessionEnd::kKilled);
  GdbSession third(connection, target);
  EXPECT_EQ(third.handle("D"), "OK");
  EXPECT_EQ(third.end(), SessionEnd::kDetached);
}

// Extended mode: the session outlives a kill and the end of the run, and
// run (vRun, R) starts the program again; a name, arguments or bad hex in
// vRun are refused, as is a resume with no program.
TEST_F(GdbCommand, ExtendedModeRunsTheProgramAgain) {
  EXPECT_EQ(reply("vRun;"), "T050f:10000000;thread:1;");  // a plain session restarts too
  EXPECT_EQ(reply("!"), "OK");
  target.stops = {StopEvent::exited(0)};
  expect_all({
      {"c", "W00"},
      {"?", "W00"},
      {"qfThreadInfo", "l"},
      {"c", "E01"},
      {"s", "E01"},
      {"vRun;", "T050f:10000000;thread:1;"},
      {"qfThreadInfo", "m1"},
      {"vKill;a410", "OK"},
      {"?", "X09"},
      {"vRun;" + hex_of("/etc/passwd"), "E01"},
      {"vRun;;" + hex_of("arg"), "E01"},
      {"vRun;zz", "E01"},
      {"vRun;4", "E01"},
      {"R00", "<none>"},
      {"?", "T050f:10000000;thread:1;"},
      {"k", "<none>"},
  });
  EXPECT_FALSE(session.end());
  EXPECT_EQ(target.restarts, 3);
  EXPECT_EQ(target.kills, 2);
  target.restart_fails = true;
  EXPECT_EQ(reply("vRun;"), "E01");
  EXPECT_EQ(reply("c"), "E01");  // still no program
}

// bs and bc: offered in qSupported only by a target that can go back,
// unknown to one that cannot; the start of history in the stop reply.
TEST_F(GdbCommand, ReverseStepAndContinue) {
  EXPECT_EQ(reply("qSupported").find("Reverse"), std::string::npos);
  expect_all({{"bs", ""}, {"bc", ""}, {"bx", "E01"}, {"b", "E01"}, {"bss", "E01"}});
  target.reversible = true;
  EXPECT_NE(reply("qSupported").find(";ReverseStep+;ReverseContinue+"), std::string::npos);
  target.regs[15] = 0x10000000;
  expect_all({
      {"bs", "T050f:10000000;thread:1;"},
      {"bc", "T05replaylog:begin;0f:10000000;thread:1;"},
      {"?", "T05replaylog:begin;0f:10000000;thread:1;"},
      {"bc;1", "E01"},
  });
  EXPECT_EQ(target.reverses, (std::vector<bool>{true, false}));
}

// The whole loop: acks, a bad checksum, a retransmission, no-ack mode, and
// a packet cut across reads.
TEST(GdbSessionLoop, AcksAndNoAckMode) {
  FakeTarget target;
  ScriptedConnection c;
  c.reads = {"+$?#3f", "$?#00", "-", "$QStartNoAckMode#b0", "+$m10", "00,1#", "8b", "$k#6b"};
  GdbSession session(c, target);
  EXPECT_EQ(session.run(), SessionEnd::kKilled);
  EXPECT_EQ(c.written,
            "+$S05#b8"  // '?' acked and answered
            "-"         // bad checksum
            "$S05#b8"   // '-' gets the last reply again
            "+$OK#9a"   // no-ack mode: its reply still acked
            "$00#60");  // then replies only
}

TEST(GdbSessionLoop, InterruptWhileRunning) {
  FakeTarget target;
  target.run_until_interrupted = true;
  ScriptedConnection c;
  c.reads = {"$c#63", "$k#6b"};
  c.polls = {"", "+", "", "\x03"};
  GdbSession session(c, target);
  EXPECT_EQ(session.run(), SessionEnd::kKilled);
  EXPECT_EQ(c.written, "+$T020f:00000000;thread:1;#5f+");
  EXPECT_EQ(target.polls, 3);
}

TEST(GdbSessionLoop, ClientGoneWhileRunningOrStopped) {
  FakeTarget target;
  target.run_until_interrupted = true;
  ScriptedConnection running;
  running.reads = {"$c#63"};
  running.polls = {"", "<gone>"};
  EXPECT_EQ(GdbSession(running, target).run(), SessionEnd::kDisconnected);
  EXPECT_EQ(running.written, "+");

  ScriptedConnection stopped;
  stopped.reads = {"$g#67"};
  EXPECT_EQ(GdbSession(stopped, target).run(), SessionEnd::kDisconnected);
}

}  // namespace
}  // namespace tarn::emu::gdb
