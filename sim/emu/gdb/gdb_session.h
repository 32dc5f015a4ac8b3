// One gdb session over a connection: acks and checksums, the command
// packets (registers, memory, breakpoints, step, continue, kill, detach,
// monitor commands, the queries gdb makes on connecting) and the stop
// replies, with console output (O packets) while the program runs. In
// extended mode (gdb's target extended-remote, '!') the session outlives the
// program: a kill or the end of the run leaves gdb connected, and run (vRun,
// R) starts the program again. The program runs
// only inside the resume commands; between them it stands still, and so
// does its virtual time.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sim/emu/gdb/connection.h"
#include "sim/emu/gdb/debug_target.h"
#include "sim/emu/gdb/rsp_packet.h"

namespace tarn::emu::gdb {

// How a session ended.
enum class SessionEnd {
  kExited,        // the run ended and gdb was told (W)
  kKilled,        // gdb killed the program (k, vKill)
  kDetached,      // gdb detached (D): the run goes on without it
  kDisconnected,  // the client went away without a word
};

class GdbSession : private RunObserver {
 public:
  GdbSession(Connection& connection, DebugTarget& target, const SessionFlags& flags = {});

  // Serves packets until the session ends.
  SessionEnd run();
  // Replies to the resume packet another process took (reverse execution's
  // snapshot that takes over), then serves packets until the session ends.
  SessionEnd run_after(const StopEvent& stop);
  SessionFlags flags() const override { return {no_ack_, swbreak_, extended_}; }

  // One packet's reply, without the framing; nullopt for packets that get
  // none (k). Sets the session's end where a packet ends it.
  std::optional<std::string> handle(std::string_view packet);
  std::optional<SessionEnd> end() const { return end_; }
  // What a run started outside the session asks about gdb's interrupt (a
  // replay in a process taking the program over, before run_after).
  RunObserver& observer() { return *this; }

 private:
  std::string stop_reply(const StopEvent& stop);
  std::optional<std::string> resume(bool step);
  std::optional<std::string> reverse(std::string_view args);
  std::string read_registers();
  std::string write_registers(std::string_view hex);
  std::string read_register(std::string_view args);
  std::string write_register(std::string_view args);
  std::string read_memory(std::string_view args);
  std::string write_memory(std::string_view args, bool binary);
  std::string breakpoint(std::string_view args, bool insert);
  std::string watchpoint(std::string_view args, bool insert);
  std::string query(std::string_view packet);
  std::optional<std::string> v_packet(std::string_view packet);
  std::string run_again(std::string_view args);
  // k or vKill: ends the session, or in extended mode only the program.
  void kill();
  void send(std::string_view payload);
  std::string monitor(std::string_view hex_command);
  // Text for gdb's console, as O packets (not kept for a retransmission).
  void send_output(std::string_view text);

  // RunObserver. interrupted reads what the client sent while the program
  // ran: true on 0x03 or when the client has gone.
  bool interrupted() override;
  void output(std::string_view text) override { send_output(text); }

  Connection& connection_;
  DebugTarget& target_;
  PacketDecoder decoder_;
  // Bytes read from the client and not yet decoded; interrupted() takes
  // them while the program runs.
  std::string unread_;
  size_t unread_at_ = 0;
  bool no_ack_ = false;
  bool start_no_ack_ = false;  // QStartNoAckMode: no acks once its reply is sent
  bool swbreak_ = false;       // the client understands "swbreak" in stop replies
  bool extended_ = false;      // '!': the session outlives the program
  bool alive_ = true;          // the program can run (not killed, not ended)
  std::string last_sent_;
  std::string last_stop_ = "S05";
  std::atomic<bool> gone_{false};  // also set while the program runs
  std::optional<SessionEnd> end_;
};

}  // namespace tarn::emu::gdb
