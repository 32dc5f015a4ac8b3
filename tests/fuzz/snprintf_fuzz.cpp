// Fuzz target: the device runtime's snprintf engine (host-renamed
// dorn_snprintf) with fuzzed format strings.
//
// Input: a buffer size (2 bytes), eight argument words (4 bytes each), then
// the format (up to its first NUL). The target reads the format the way the
// engine does to learn which of the eight variadic slots are words and which
// pointers ("s" gets a text from a fixed table, "p" a value), and passes each
// with its proper type. Formats with widths above kMaxWidth are skipped, so an
// input cannot ask for gigabytes of padding.
//
// Checked: the result is the length of the whole output, whatever the size;
// a bounded buffer (allocated at exactly its size, so AddressSanitizer sees
// any write past it) holds the output's start and is terminated; formats in
// the subset the host's C library formats the same way give its output.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "libc/host_names.h"

namespace {

constexpr uint32_t kMaxWidth = 512;
constexpr size_t kMaxFormat = 1024;
constexpr size_t kSlots = 8;

void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
  }
}

const std::string kLong(2000, 'L');  // beyond the engine's 1024-character fill bound
const char* text_for(uint32_t word) {
  static const char* const kTexts[] = {"", "a", "hello, world", kLong.c_str(), nullptr};
  return kTexts[word % (sizeof kTexts / sizeof kTexts[0])];
}

struct FormatInfo {
  bool usable = true;     // within kSlots arguments and kMaxWidth
  bool portable = true;   // the host's C library formats it the same way
  uint32_t pointers = 0;  // bit i: slot i is a pointer
};

// Walks the format as the engine does: flags "#+-0", width, "l"s, conversion.
FormatInfo scan(const char* f) {
  FormatInfo info;
  size_t slot = 0;
  while (*f) {
    if (*f++ != '%') continue;
    bool alt = false, plus = false, zero = false, any_flag = false;
    for (;; ++f, any_flag = true) {
      if (*f == '#')
        alt = true;
      else if (*f == '+')
        plus = true;
      else if (*f == '0')
        zero = true;
      else if (*f != '-')
        break;
    }
    uint64_t width = 0;
    bool has_width = false;
    for (; *f >= '0' && *f <= '9'; ++f, has_width = true) {
      width = width * 10 + static_cast<uint64_t>(*f - '0');
      if (width > kMaxWidth) return FormatInfo{false, false, 0};
    }
    unsigned longs = 0;
    for (; *f == 'l'; ++f) ++longs;
    const char c = *f;
    if (c == '\0') {
      info.portable = false;
      break;
    }
    ++f;
    unsigned words = 0;
    bool pointer = false;
    switch (c) {
      case 'd':
        words = 1;
        info.portable &= longs == 0 && !alt;
        break;
      case 'x':
      case 'X':
        words = longs == 2 ? 2 : 1;
        info.portable &= longs == 0 && !plus;
        break;
      case 'c':
        words = 1;
        info.portable &= longs == 0 && !alt && !plus && !zero;
        break;
      case 's':
        pointer = true;
        info.portable &= longs == 0 && !alt && !plus && !zero;
        break;
      case 'p':
        if (longs == 2)
          words = 2;
        else
          pointer = true;
        info.portable = false;
        break;
      case 'u':  // signed here, unlike the host's
        words = 1;
        info.portable = false;
        break;
      default:  // written as itself
        info.portable &= c == '%' && !any_flag && !has_width && longs == 0;
        break;
    }
    if (pointer) {
      if (slot >= kSlots) return FormatInfo{false, false, 0};
      info.pointers |= 1u << slot++;
    }
    slot += words;
    if (slot > kSlots) return FormatInfo{false, false, 0};
  }
  return info;
}

// Calls fn with the eight slots, each as a word or a pointer as the format needs.
template <size_t I = 0, typename Fn, typename... Args>
int32_t with_args(const Fn& fn, const uint32_t* words, uint32_t pointers, Args... args) {
  if constexpr (I == kSlots) {
    return fn(args...);
  } else if ((pointers >> I) & 1u) {
    return with_args<I + 1>(fn, words, pointers, args..., text_for(words[I]));
  } else {
    return with_args<I + 1>(fn, words, pointers, args..., words[I]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Big-endian fields at the front; missing bytes read as zero.
  size_t at = 0;
  const auto byte = [&]() -> uint32_t { return at < size ? data[at++] : 0; };
  const uint32_t bound = byte() << 8 | byte();
  uint32_t words[kSlots];
  for (uint32_t& w : words) w = byte() << 24 | byte() << 16 | byte() << 8 | byte();
  std::string format(reinterpret_cast<const char*>(data) + at, size - at);
  format = format.substr(0, std::min(std::strlen(format.c_str()), kMaxFormat));

  const FormatInfo info = scan(format.c_str());
  if (!info.usable) return 0;
  const char* fmt = format.c_str();

  // The whole output: its length first (no buffer), then the text itself.
  const int32_t total = with_args([&](auto... a) { return dorn_snprintf(nullptr, 0, fmt, a...); },
                                  words, info.pointers);
  require(total >= 0 && total < (1 << 20), "implausible length");
  const auto full = std::make_unique<char[]>(static_cast<size_t>(total) + 1);
  require(with_args([&](auto... a) { return dorn_snprintf(full.get(), total + 1, fmt, a...); },
                    words, info.pointers) == total,
          "the result depends on the buffer");
  require(full[total] == '\0', "a buffer with room is not terminated after the output");

  // A bounded buffer: the output's start, then the terminator.
  const uint32_t n = bound % (static_cast<uint32_t>(total) + 2);
  const auto part = std::make_unique<char[]>(n == 0 ? 1 : n);
  const int32_t part_total = with_args(
      [&](auto... a) { return dorn_snprintf(n == 0 ? nullptr : part.get(), n, fmt, a...); }, words,
      info.pointers);
  require(part_total == total, "the result depends on the buffer size");
  if (n > 0) {
    const uint32_t kept = std::min<uint32_t>(n - 1, static_cast<uint32_t>(total));
    require(std::memcmp(part.get(), full.get(), kept) == 0, "a bounded buffer holds other text");
    require(part[kept] == '\0', "a bounded buffer is not terminated");
  }

  if (info.portable) {
    const auto host = std::make_unique<char[]>(static_cast<size_t>(total) + 1);
    const int32_t host_total = with_args(
        [&](auto... a) {
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wformat-nonliteral"
#pragma clang diagnostic ignored "-Wformat-security"
          return static_cast<int32_t>(std::snprintf(host.get(), total + 1, fmt, a...));
#pragma clang diagnostic pop
        },
        words, info.pointers);
    require(host_total == total && std::memcmp(host.get(), full.get(), total) == 0,
            "differs from the host's snprintf");
  }
  return 0;
}
