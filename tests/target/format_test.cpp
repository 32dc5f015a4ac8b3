/* The formatting engine through snprintf: a slice of the dialect (flags,
   widths, the signed %u, hexadecimal prefixes, (nil) and (null), characters
   written as themselves), the program's own formats, and the string sink's
   cutting. It also prints the 36-character start line once, so that the test
   around this image can see how the console sink batches it. */
#include "libc/rt_stdio.h"
#include "tests/target/check.h"

namespace {

// Feeds format strings to snprintf and checks the resulting text or returned length against fixed
// expectations, going from single conversions to several arguments, cut buffers and one oversized
// field. The routines share no state but the check counters, so each can run alone. main runs them
// in turn, then checks printf's own return values and hands back the failure count.
void one_argument_formats() {
  static const struct {
    const char* format;
    u32 arg;
    const char* want;
  } rows[] = {
      {"%d", 0x80000000, "-2147483648"},
      {"%u", 0xFFFFFFFF, "-1"},
      {"%+d", 0, "+0"},
      {"%+05d", 5, "+0005"},
      {"%5d", static_cast<u32>(-5), "   -5"},
      {"%-05d", static_cast<u32>(-5), "-5   "},
      {"%05d", static_cast<u32>(-5), "-0005"},
      {"%100d", 7, nullptr},  // checked by length below
      {"%02x", 5, "05"},
      {"%02x", 0xab, "ab"},
      {"%#x", 0, "0"},
      {"%#X", 0x1f, "0X1F"},
      {"%#010x", 0x1f, "0x0000001f"},
      {"%#10x", 0x1f, "      0x1f"},
      {"%-#10x", 0x1f, "0x1f      "},
      {"%x", 0xDEADDEAD, "deaddead"},
      {"%p", 0x10a0, "0x10a0"},
      {"%010p", 0x1234, "0x00001234"},
      {"%010p", 0, "     (nil)"},
      {"%10s", 0, "    (null)"},
      {"%05c", 'A', "    A"},
      {"%c", 0x141, "A"},
      {"%%", 0, "%"},
      {"%5%", 0, "%"},
      {"%q", 0, "q"},
      {"%lq", 0, "q"},
      {"% d", 5, " d"},
      {"%5.2f", 0, ".2f"},
      {"ab%", 0, "ab"},
      {"ab%-", 0, "ab"},
      {"ab%12", 0, "ab"},
      {"ab%l", 0, "ab"},
  };
  for (u32 i = 0; i < sizeof rows / sizeof rows[0]; i++) {
    char out[128];
    s32 n = snprintf(out, sizeof out, rows[i].format, rows[i].arg);
    // The row without a text is the one of width 100: 99 spaces and the 7 make 100 characters.
    if (rows[i].want == nullptr) {
      CHECK_EQ_ROW(i, n, 100);
      continue;
    }
    CHECK_STR_ROW(i, out, rows[i].want);
    u32 len = 0;
    while (rows[i].want[len]) len++;
    CHECK_EQ_ROW(i, n, len);
  }
}

void program_formats() {
  char out[96];
  snprintf(out, sizeof out, "Iteration %d: Reading %u bytes from offset %u\n", 0, 393440, 739980);
  CHECK_STR(out, "Iteration 0: Reading 393440 bytes from offset 739980\n");
  snprintf(out, sizeof out, "ERROR - Unknown callback value 0x%x\n", 0);
  CHECK_STR(out, "ERROR - Unknown callback value 0x0\n");
  // The trailing %d shows that %lld takes just one 32-bit argument: had it taken two, %d would not
  // find the 8.
  snprintf(out, sizeof out, "%lld %d", 7, 8);
  CHECK_STR(out, "7 8");
  snprintf(out, sizeof out, "%lx %d", 0x12, 0x34);
  CHECK_STR(out, "12 52");
}

void string_sink_cuts() {
  static const struct {
    u32 size;
    const char* want;
  } rows[] = {{10, "hello"}, {5, "hell"}, {1, ""}};
  for (u32 i = 0; i < sizeof rows / sizeof rows[0]; i++) {
    char out[12];
    // The filler makes a missing terminator visible: with size 5, out[4] must become 0 for "hell"
    // to match.
    for (u32 j = 0; j < sizeof out; j++) out[j] = '#';
    // The result is the uncut length, 5 even when size 1 leaves room for the terminator alone.
    CHECK_EQ_ROW(i, snprintf(out, rows[i].size, "hello"), 5);
    CHECK_STR_ROW(i, out, rows[i].want);
  }
  char untouched[2] = {'#', '#'};
  CHECK_EQ(snprintf(untouched, 0, "hello"), 5);
  CHECK_EQ(untouched[0], '#');
}

void long_string_field() {
  // The loop fills 1050 elements; static storage leaves the last one zero as the terminator.
  static char text[1051];
  for (u32 i = 0; i < 1050; i++) text[i] = static_cast<char>('a' + i % 26);
  static char out[1200];
  s32 n = snprintf(out, sizeof out, "%1100s", text);
  // The padding is 76, what a 1024-character string would need for width 1100, yet all 1050
  // characters follow: 76 + 1050 = 1126. So text[0] lands at index 76 and the last character at
  // 1125.
  CHECK_EQ(n, 1126);
  CHECK_EQ(out[75], ' ');
  CHECK_EQ(out[76], 'a');
  CHECK_EQ(out[1125], text[1049]);
}

}  // namespace

extern "C" int main() {
  one_argument_formats();
  program_formats();
  string_sink_cuts();
  long_string_field();
  CHECK_EQ(printf(""), 0);
  CHECK_EQ(printf("Stress tests starting in 10 seconds\n"), 36);
  return check_summary();
}
