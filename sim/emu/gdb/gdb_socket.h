// The TCP side of the GDB server: where it listens ("[HOST:]PORT", loopback
// unless the caller allows any host), waiting for the one client, and the
// client's connection. An address that cannot be parsed or listened on is
// the caller's mistake (kExitUsage); waiting for the client fails only when
// the system does (kExitIoErr). Messages are one line led by "--gdb:".
//
// No wait blocks for long: waiting for the client, for its bytes and for room
// to send to it all ask the caller's stop predicate (a stop signal) every
// kStopPollMs, so a client that sends and never reads cannot wedge the run.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "sim/emu/gdb/connection.h"

namespace tarn::emu::gdb {

// How often a wait looks at the stop predicate.
inline constexpr int kStopPollMs = 100;
// True when the server must stop waiting (a stop signal came).
using StopRequested = std::function<bool()>;

struct ListenAddress {
  std::string host;   // empty: the loopback addresses 127.0.0.1 and ::1
  uint16_t port = 0;  // 0: a free port chosen by the system
};

// Parses "PORT", "HOST:PORT" or "[HOST]:PORT"; HOST is a numeric address or
// "localhost". A host other than a loopback address is refused unless
// any_host is set.
Result<ListenAddress> parse_listen_address(const std::string& text, bool any_host);

class Listener {
 public:
  // Binds and listens.
  static Result<std::unique_ptr<Listener>> open(const ListenAddress& address);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // "127.0.0.1:1234" for the first address listened on (the port chosen).
  const std::string& where() const { return where_; }
  uint16_t port() const { return port_; }
  // Waits for one client; the listening sockets are closed afterwards. Null
  // when stop() turned true first. The connection's waits ask stop() too:
  // its read and write then fail as if the client had gone.
  Result<std::unique_ptr<Connection>> accept(const StopRequested& stop);

 private:
  Listener() = default;
  std::vector<int> fds_;
  std::string where_;
  uint16_t port_ = 0;
};

}  // namespace tarn::emu::gdb
