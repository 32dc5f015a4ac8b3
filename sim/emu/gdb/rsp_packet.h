// Framing of the remote serial protocol: "$payload#cc" with a two-digit
// checksum, '}' escapes for '#', '$', '}' and '*', the '+'/'-' acks and the
// bare 0x03 byte that interrupts a running program. Replies are sent without
// run-length encoding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarn::emu::gdb {

// The escaped and framed form of a reply.
std::string frame_packet(std::string_view payload);
// Escapes binary data for a packet body ('}' then the byte xor 0x20).
std::string escape_binary(std::string_view data);
// Undoes escape_binary; used for the bodies of X packets.
std::string unescape_binary(std::string_view data);

struct RspEvent {
  enum class Kind { kPacket, kBadPacket, kAck, kNack, kInterrupt };
  Kind kind;
  std::string payload;  // kPacket: the body with escapes still in place
};

// Turns the byte stream from the client into events, one byte at a time.
// Bytes outside a packet other than '+', '-' and 0x03 are ignored. A body
// longer than kMaxBody is dropped (a bad packet) instead of growing without
// bound.
class PacketDecoder {
 public:
  static constexpr size_t kMaxBody = 0x8000;
  std::optional<RspEvent> feed(char c);

 private:
  enum class State { kIdle, kBody, kCheck1, kCheck2 };
  State state_ = State::kIdle;
  std::string body_;
  uint8_t sum_ = 0;
  int check_ = 0;
};

}  // namespace tarn::emu::gdb
