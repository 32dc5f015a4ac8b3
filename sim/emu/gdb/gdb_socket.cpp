// See gdb_socket.h.
#include "sim/emu/gdb/gdb_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "hostio/message.h"
#include "hostio/number.h"

namespace tarn::emu::gdb {
namespace {

// Turns the text of a listen address into one TCP connection for gdb. parse_listen_address splits
// and checks the text, Listener::open binds sockets for the addresses it resolves to, and
// Listener::accept trades those sockets for a SocketConnection to the first client. The same stop
// predicate is handed on from accept to the connection, where wait_for asks it before each poll.
// Descriptors have one owner at a time: the Listener closes the listening ones, the
// SocketConnection the client's.
class SocketConnection : public Connection {
 public:
  SocketConnection(int fd, StopRequested stop) : fd_(fd), stop_(std::move(stop)) {
    int one = 1;
    // Replies are small and each waits for the next request: send at once.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~SocketConnection() override { ::close(fd_); }

  bool read(std::string* out) override { return receive(out, true); }
  // True with nothing appended means that no bytes have come yet; false means that the connection
  // is over.
  bool poll(std::string* out) override { return receive(out, false); }
  bool write(std::string_view bytes) override {
    while (!bytes.empty()) {
      // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE, which ends in the false below,
      // where a SIGPIPE would by default kill the process. The kernel may take only part: if it
      // takes 3000 of 5000 bytes, the loop goes on with the last 2000.
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        bytes.remove_prefix(static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // The client reads nothing: wait for room, but not past a stop signal.
        if (!wait_for(POLLOUT)) return false;
      } else {
        return false;
      }
    }
    return true;
  }

 private:
  // Appends what a single recv gives, at most 4096 bytes, and keeps what out already holds. TCP
  // has no message borders, so a caller may get half a packet or several.
  bool receive(std::string* out, bool wait) {
    char buf[4096];
    for (;;) {
      if (wait && !wait_for(POLLIN)) return false;
      ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        out->append(buf, static_cast<size_t>(n));
        return true;
      }
      if (n == 0) return false;  // the client closed the connection
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      // Nothing to read: a poll reports success at once, while a read goes round to wait_for
      // again.
      if (!wait) return true;
    }
  }

  // Until the socket is ready for `events`; false when the client has gone
  // or a stop was requested.
  bool wait_for(short events) {
    for (;;) {
      if (stop_ && stop_()) return false;
      pollfd p{fd_, events, 0};
      int r = ::poll(&p, 1, kStopPollMs);
      if (r < 0 && errno != EINTR) return false;
      // A timeout and an interrupting signal both lead back to stop_, so a stop signal that breaks
      // the poll is noticed without waiting out the interval.
      if (r <= 0) continue;
      // Tested before giving up on the error bits: a peer that sent bytes and then hung up can
      // raise POLLIN and POLLHUP together, and those bytes must still be read.
      if (p.revents & events) return true;
      return false;  // POLLERR, POLLHUP: the client has gone
    }
  }

  int fd_;
  StopRequested stop_;
};

bool is_loopback(const sockaddr* sa) {
  if (sa->sa_family == AF_INET) {
    auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  }
  if (sa->sa_family == AF_INET6) {
    auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    return IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
  }
  return false;
}

// Anything but AF_INET is read as an IPv6 address, so callers must pass one of these two families.
// IPv6 gets brackets, as in "[::1]:1234", to keep its colons apart from the port's.
std::string address_text(const sockaddr* sa) {
  char host[INET6_ADDRSTRLEN] = "?";
  uint16_t port = 0;
  if (sa->sa_family == AF_INET) {
    auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    port = ntohs(in->sin_port);
    return fmt::format("{}:{}", host, port);
  }
  auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
  inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
  port = ntohs(in6->sin6_port);
  return fmt::format("[{}]:{}", host, port);
}

using AddressList = std::unique_ptr<addrinfo, decltype(&freeaddrinfo)>;

// The numeric addresses a host names (AF_UNSPEC), for a passive socket.
Result<AddressList> resolve(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_NUMERICHOST forbids name lookups, so a host name fails here instead of going out to a name
  // server. Only the exact word "localhost" is let through to the resolver.
  hints.ai_flags = AI_PASSIVE | (host == "localhost" ? 0 : AI_NUMERICHOST);
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) {
    return fail(kExitUsage, fmt::format("--gdb: '{}' is not an address to listen on: {}",
                                        hostio::excerpt(host), gai_strerror(rc)));
  }
  return AddressList(list, &freeaddrinfo);
}

}  // namespace

Result<ListenAddress> parse_listen_address(const std::string& text, bool any_host) {
  std::string host;
  std::string port_text = text;
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find("]:");
    if (close == std::string::npos) {
      return fail(kExitUsage, fmt::format("--gdb: '{}' is not [HOST]:PORT", hostio::excerpt(text)));
    }
    // For "[::1]:1234" close is 4: three characters from index 1 give "::1", and the text from
    // index 6 gives "1234".
    host = text.substr(1, close - 1);
    port_text = text.substr(close + 2);
  } else if (size_t colon = text.rfind(':'); colon != std::string::npos) {
    host = text.substr(0, colon);
    port_text = text.substr(colon + 1);
    // The split was at the last colon, so "::1:1234" gives the host "::1". A colon left in it
    // means an IPv6 address without brackets, where the port cannot be told from the address.
    if (host.find(':') != std::string::npos) {
      return fail(kExitUsage, fmt::format("--gdb: write an IPv6 host in brackets: '[{}]:{}'",
                                          hostio::excerpt(host), hostio::excerpt(port_text)));
    }
  }
  // The port is a number like any other on the command line.
  const hostio::NumberResult<uint64_t> port = hostio::parse_number(port_text, UINT16_MAX);
  if (!port) {
    return fail(
        kExitUsage,
        fmt::format("--gdb: port {}", hostio::number_problem(port_text, port.error(), UINT16_MAX)));
  }
  if (!host.empty()) {
    // Port 0 is a filler: only the addresses are looked at here, and open resolves the host again
    // with the real port.
    auto list = resolve(host, 0);
    if (!list) return Unexpected(std::move(list).error());
    bool loopback = true;
    for (addrinfo* a = list->get(); a; a = a->ai_next) {
      // One address outside loopback is enough to refuse the host, since open binds the whole
      // list.
      loopback = loopback && is_loopback(a->ai_addr);
    }
    if (!loopback && !any_host) {
      return fail(
          kExitUsage,
          fmt::format("--gdb: '{}' is not a loopback address; add --gdb-listen-any to listen on it",
                      hostio::excerpt(host)));
    }
  }
  return ListenAddress{host, static_cast<uint16_t>(*port)};
}

Result<std::unique_ptr<Listener>> Listener::open(const ListenAddress& address) {
  // The constructor is private, which rules out make_unique. From here on, a return on failure
  // also closes the sockets already opened, through the destructor.
  std::unique_ptr<Listener> listener(new Listener);
  // No host: both loopback addresses, the second on the port the first got.
  std::vector<std::string> hosts = address.host.empty()
                                       ? std::vector<std::string>{"127.0.0.1", "::1"}
                                       : std::vector<std::string>{address.host};
  uint16_t port = address.port;
  for (size_t i = 0; i < hosts.size(); ++i) {
    auto list = resolve(hosts[i], port);
    if (!list) return Unexpected(std::move(list).error());
    for (addrinfo* a = list->get(); a; a = a->ai_next) {
      int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
      if (fd < 0) continue;
      int one = 1;
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      // Keeps an IPv6 socket from also claiming the port for IPv4.
      if (a->ai_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
      if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 1) != 0) {
        // Saved before close, which may overwrite errno.
        int e = errno;
        ::close(fd);
        // ::1 is a courtesy next to 127.0.0.1; a host without IPv6 goes on without it.
        if (address.host.empty() && i > 0) continue;
        return fail(kExitUsage, fmt::format("--gdb: cannot listen on {}: {}",
                                            address_text(a->ai_addr), std::strerror(e)));
      }
      sockaddr_storage bound{};
      socklen_t len = sizeof bound;
      getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
      // Only the first socket sets where_ and port_. getsockname has filled in the real port,
      // which differs from the requested one when that was 0.
      if (listener->fds_.empty()) {
        listener->where_ = address_text(reinterpret_cast<sockaddr*>(&bound));
        port = listener->port_ =
            ntohs(bound.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                             : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
      }
      listener->fds_.push_back(fd);
    }
  }
  if (listener->fds_.empty()) return fail(kExitUsage, "--gdb: no address to listen on");
  return listener;
}

Listener::~Listener() {
  for (int fd : fds_) ::close(fd);
}

Result<std::unique_ptr<Connection>> Listener::accept(const StopRequested& stop) {
  std::vector<pollfd> fds;
  for (int fd : fds_) fds.push_back({fd, POLLIN, 0});
  for (;;) {
    if (stop && stop()) return std::unique_ptr<Connection>();
    if (::poll(fds.data(), fds.size(), kStopPollMs) < 0) {
      if (errno == EINTR) continue;
      return fail(kExitIoErr,
                  fmt::format("--gdb: waiting for gdb failed: {}", std::strerror(errno)));
    }
    for (const pollfd& p : fds) {
      if (!(p.revents & POLLIN)) continue;
      int client = ::accept4(p.fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      // One client is all that is served, so later ones are refused from here on. The loop runs
      // over the local pollfd list, which clearing fds_ leaves intact.
      for (int fd : fds_) ::close(fd);
      fds_.clear();
      return std::unique_ptr<Connection>(std::make_unique<SocketConnection>(client, stop));
    }
  }
}

}  // namespace tarn::emu::gdb
