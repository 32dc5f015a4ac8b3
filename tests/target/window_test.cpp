/* memcpy and strncpy into the word-only window. The emulator stops the run
   on any byte or halfword store there, so reaching the summary already shows
   that both routines only stored whole words; the checks then show that the
   merged bytes landed in the right lanes and their neighbours kept theirs. */
#include "libc/rt_string.h"
#include "tests/target/check.h"

namespace {

// Two areas inside the window: one high, one near address 0.
constexpr u32 kHigh = 0x01000000;
constexpr u32 kLow = 0x00000100;

volatile u32* words_at(u32 addr) {
  return reinterpret_cast<volatile u32*>(static_cast<uintptr_t>(addr));
}

// Fills `count` words at `addr` with a known pattern (whole-word stores only).
void paint(u32 addr, u32 count) {
  for (u32 i = 0; i < count; i++) words_at(addr)[i] = 0xA0A1A2A3 + i * 0x04040404;
}

void memcpy_cases() {
  alignas(4) static const u8 src[12] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
                                        0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC};
  static const struct {
    u32 dst;       // destination address in the window
    u32 src_skip;  // source offset: 1 defeats the word path
    u32 n;
    u32 want[3];  // the three words from dst & ~3 after the copy
  } rows[] = {
      // word store, then three merged bytes; byte 7 keeps its old value
      {kHigh, 0, 7, {0x11223344, 0x556677A7, 0xA8A9AAAB}},
      // unaligned source: every byte merged singly
      {kHigh, 1, 9, {0x22334455, 0x66778899, 0xAAA9AAAB}},
      // one byte at a mod 4 = 1: only bits 23-16 change
      {kHigh + 1, 0, 1, {0xA011A2A3, 0xA4A5A6A7, 0xA8A9AAAB}},
      // unaligned destination running over a word boundary
      {kLow + 3, 0, 3, {0xA0A1A211, 0x2233A6A7, 0xA8A9AAAB}},
      // nothing to copy
      {kLow, 0, 0, {0xA0A1A2A3, 0xA4A5A6A7, 0xA8A9AAAB}},
  };
  for (u32 i = 0; i < sizeof rows / sizeof rows[0]; i++) {
    u32 base = rows[i].dst & ~3u;
    paint(base, 3);
    void* dst = reinterpret_cast<void*>(static_cast<uintptr_t>(rows[i].dst));
    CHECK_ROW(i, memcpy(dst, src + rows[i].src_skip, rows[i].n) == dst);
    for (u32 w = 0; w < 3; w++) CHECK_EQ_ROW(i * 10 + w, words_at(base)[w], rows[i].want[w]);
  }
}

void strncpy_cases() {
  static const struct {
    u32 dst;
    const char* src;
    u32 n;
    u32 want[3];
  } rows[] = {
      // three characters and five zero bytes
      {kHigh, "abc", 8, {0x61626300, 0x00000000, 0xA8A9AAAB}},
      // exactly n characters, no terminator
      {kHigh, "abc", 3, {0x616263A3, 0xA4A5A6A7, 0xA8A9AAAB}},
      // n = 0 writes nothing
      {kHigh, "abc", 0, {0xA0A1A2A3, 0xA4A5A6A7, 0xA8A9AAAB}},
      // the device path into a buffer at an odd address
      {kLow + 2, "/dev/di", 9, {0xA0A12F64, 0x65762F64, 0x690000AB}},
  };
  for (u32 i = 0; i < sizeof rows / sizeof rows[0]; i++) {
    u32 base = rows[i].dst & ~3u;
    paint(base, 3);
    char* dst = reinterpret_cast<char*>(static_cast<uintptr_t>(rows[i].dst));
    CHECK_ROW(i, strncpy(dst, rows[i].src, rows[i].n) == dst);
    for (u32 w = 0; w < 3; w++) CHECK_EQ_ROW(i * 10 + w, words_at(base)[w], rows[i].want[w]);
  }
}

}  // namespace

extern "C" int main() {
  memcpy_cases();
  strncpy_cases();
  return check_summary();
}
