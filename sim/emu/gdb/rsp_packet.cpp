// See rsp_packet.h.
#include "sim/emu/gdb/rsp_packet.h"

#include <fmt/format.h>

namespace tarn::emu::gdb {
namespace {

// Wraps reply payloads into checksummed packets and turns the client's bytes back into events.
// Going out, the payload is escaped first and the checksum taken over the escaped bytes. Coming
// in, the decoder keeps its place between calls of feed, so a packet may arrive in pieces, and
// leaves the escapes in the body it hands on.
bool needs_escape(char c) { return c == '#' || c == '$' || c == '}' || c == '*'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string escape_binary(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  for (char c : data) {
    if (needs_escape(c)) {
      out += '}';
      // '#' (0x23) goes out as '}' and 0x03; the same xor brings it back.
      out += static_cast<char>(c ^ 0x20);
    } else {
      out += c;
    }
  }
  return out;
}

std::string unescape_binary(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  for (size_t i = 0; i < data.size(); ++i) {
    // A '}' with no byte after it has nothing to undo and stays as it is.
    if (data[i] == '}' && i + 1 < data.size()) {
      out += static_cast<char>(data[++i] ^ 0x20);
    } else {
      out += data[i];
    }
  }
  return out;
}

std::string frame_packet(std::string_view payload) {
  // Replies are built from hex and plain text; anything special is escaped
  // so a stray '#' or '*' can never end or compress the body.
  std::string body = escape_binary(payload);
  // The sum wraps at 256: "OK" is 0x4f + 0x4b = 0x9a and goes out as "$OK#9a".
  uint8_t sum = 0;
  for (char c : body) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
  return fmt::format("${}#{:02x}", body, sum);
}

std::optional<RspEvent> PacketDecoder::feed(char c) {
  switch (state_) {
    case State::kIdle:
      if (c == '$') {
        state_ = State::kBody;
        body_.clear();
        sum_ = 0;
      } else if (c == '+') {
        return RspEvent{RspEvent::Kind::kAck, {}};
      } else if (c == '-') {
        return RspEvent{RspEvent::Kind::kNack, {}};
      } else if (c == '\x03') {
        return RspEvent{RspEvent::Kind::kInterrupt, {}};
      }
      return std::nullopt;
    case State::kBody:
      if (c == '#') {
        state_ = State::kCheck1;
      } else if (c == '$') {
        // A new packet start inside a body: the client gave up on the old one.
        body_.clear();
        sum_ = 0;
      } else if (body_.size() == kMaxBody) {
        state_ = State::kIdle;
        body_.clear();
        return RspEvent{RspEvent::Kind::kBadPacket, {}};
      } else {
        body_ += c;
        sum_ = static_cast<uint8_t>(sum_ + static_cast<uint8_t>(c));
      }
      return std::nullopt;
    case State::kCheck1:
      check_ = hex_digit(c);
      state_ = State::kCheck2;
      return std::nullopt;
    case State::kCheck2: {
      state_ = State::kIdle;
      int low = hex_digit(c);
      // A bad first digit left -1 in check_, tested here before the shift; both digits are
      // consumed either way.
      if (check_ < 0 || low < 0 || (check_ << 4 | low) != sum_) {
        return RspEvent{RspEvent::Kind::kBadPacket, {}};
      }
      // The move leaves body_ in no certain state; the '$' of the next packet clears it.
      return RspEvent{RspEvent::Kind::kPacket, std::move(body_)};
    }
  }
  return std::nullopt;
}

}  // namespace tarn::emu::gdb
