/* The formatting engine through snprintf: one table of formats, arguments and
   the exact text they must produce (the result must be that text's length),
   and the string sink's truncation at small sizes. */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "libc/host_names.h"

namespace {

// One argument word, or a pointer (which fills a pointer-sized slot on the host).
struct Arg {
  bool is_ptr;
  uint32_t word;
  const void* ptr;
};
Arg W(uint32_t w) { return {false, w, nullptr}; }
Arg P(const void* p) { return {true, 0, p}; }
Arg P(uintptr_t p) { return {true, 0, reinterpret_cast<const void*>(p)}; }

struct Row {
  const char* format;
  std::vector<Arg> args;
  std::string expected;  // may hold a NUL
};

int32_t format_into(char* buf, uint32_t size, const Row& row) {
  const auto& a = row.args;
  switch (a.size()) {
    case 0:
      return dorn_snprintf(buf, size, row.format);
    case 1:
      return a[0].is_ptr ? dorn_snprintf(buf, size, row.format, a[0].ptr)
                         : dorn_snprintf(buf, size, row.format, a[0].word);
    case 2:
      if (!a[0].is_ptr && !a[1].is_ptr)
        return dorn_snprintf(buf, size, row.format, a[0].word, a[1].word);
      break;
  }
  ADD_FAILURE() << "argument shape not supported: " << row.format;
  return -1;
}

const std::string& long_text() {
  static const std::string text = [] {
    std::string s;
    for (int i = 0; i < 1050; i++) s += static_cast<char>('a' + i % 26);
    return s;
  }();
  return text;
}

std::vector<Row> rows() {
  using std::string;
  return {
      // Plain text, unknown conversions (no argument taken), the space case.
      {"", {}, ""},
      {"plain text\n", {}, "plain text\n"},
      {"%%", {}, "%"},
      {"%5%", {}, "%"},
      {"%q", {}, "q"},
      {"%lq", {}, "q"},
      {"%q%d", {W(5)}, "q5"},
      {"% d", {W(5)}, " d"},
      {"%5.2f", {W(5)}, ".2f"},
      // A format ending inside a conversion writes nothing for it.
      {"ab%", {}, "ab"},
      {"ab%-", {}, "ab"},
      {"ab%12", {}, "ab"},
      {"ab%l", {}, "ab"},
      {"ab%#0", {}, "ab"},
      // Signed decimal; "u" is signed too.
      {"%d", {W(0)}, "0"},
      {"%d", {W(1234567890)}, "1234567890"},
      {"%d", {W(0x80000000u)}, "-2147483648"},
      {"%u", {W(0xFFFFFFFFu)}, "-1"},
      {"%u", {W(4000000000u)}, "-294967296"},
      {"%+d", {W(0)}, "+0"},
      {"%+u", {W(7)}, "+7"},
      {"%+d", {W(static_cast<uint32_t>(-3))}, "-3"},
      {"%+05d", {W(5)}, "+0005"},
      {"%05d", {W(static_cast<uint32_t>(-5))}, "-0005"},
      {"%5d", {W(static_cast<uint32_t>(-5))}, "   -5"},
      {"%-05d", {W(static_cast<uint32_t>(-5))}, "-5   "},
      {"%00010d", {W(7)}, "0000000007"},
      {"%100d", {W(1)}, string(99, ' ') + "1"},
      {"%2d", {W(12345)}, "12345"},
      {"%ld|%lld", {W(9), W(10)}, "9|10"},
      // Hexadecimal, "#" prefix, fills.
      {"%x", {W(0)}, "0"},
      {"%x|%X", {W(0xdeadbeef), W(0xdeadbeef)}, "deadbeef|DEADBEEF"},
      {"%02x", {W(5)}, "05"},
      {"%02x", {W(0xab)}, "ab"},
      {"%#x", {W(0)}, "0"},
      {"%#X", {W(0x1f)}, "0X1F"},
      {"%#010x", {W(0x1f)}, "0x0000001f"},
      {"%#10x", {W(0x1f)}, "      0x1f"},
      {"%-#10x", {W(0x1f)}, "0x1f      "},
      {"%+x", {W(5)}, "5"},
      {"%lx %x", {W(0x12), W(0x34)}, "12 34"},
      {"%lld %d", {W(7), W(8)}, "7 8"},
      // The 64-bit form: two words, low word first.
      {"%llx", {W(5), W(1)}, "100000005"},
      {"%#llX", {W(0xabcdef01), W(0x2)}, "0X2ABCDEF01"},
      {"%#llx", {W(0), W(1)}, "0x100000000"},
      {"%llx", {W(0x1f), W(0)}, "1f"},
      // Pointers.
      {"%p", {P(0x10a0)}, "0x10a0"},
      {"%010p", {P(0x1234)}, "0x00001234"},
      {"%-10p|", {P(0x1234)}, "0x1234    |"},
      {"%p", {P(nullptr)}, "(nil)"},
      {"%010p", {P(nullptr)}, "     (nil)"},
      {"%-7p|", {P(nullptr)}, "(nil)  |"},
      // Strings and characters (space fill only).
      {"%s", {P("hi")}, "hi"},
      {"%s", {P(nullptr)}, "(null)"},
      {"%10s", {P(nullptr)}, "    (null)"},
      {"%05s", {P("ab")}, "   ab"},
      {"%-4s|", {P("ab")}, "ab  |"},
      {"%1s", {P("abc")}, "abc"},
      {"%1100s", {P(long_text().c_str())}, string(76, ' ') + long_text()},
      {"%c", {W('A')}, "A"},
      {"%c", {W(0x141)}, "A"},
      {"%05c", {W('A')}, "    A"},
      {"%-3c|", {W('A')}, "A  |"},
      {"a%cb", {W(0)}, string("a\0b", 3)},
  };
}

TEST(Snprintf, FormatsTheDialect) {
  std::vector<char> buf(4096);
  for (const Row& row : rows()) {
    SCOPED_TRACE(testing::Message() << "format \"" << row.format << "\"");
    std::fill(buf.begin(), buf.end(), '#');
    int32_t n = format_into(buf.data(), static_cast<uint32_t>(buf.size()), row);
    ASSERT_EQ(n, static_cast<int32_t>(row.expected.size()));
    EXPECT_EQ(std::string(buf.data(), n), row.expected);
    EXPECT_EQ(buf[n], '\0');
  }
}

TEST(Snprintf, TruncatesToSizeAndCountsEverything) {
  const struct {
    uint32_t size;
    std::string stored;  // what the buffer holds before the first untouched byte
  } cases[] = {
      {10, std::string("hello\0", 6)},
      {6, std::string("hello\0", 6)},
      {5, std::string("hell\0", 5)},
      {1, std::string("\0", 1)},
      {0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size);
    char buf[16];
    std::fill(std::begin(buf), std::end(buf), '#');
    EXPECT_EQ(dorn_snprintf(buf, c.size, "%s", "hello"), 5);
    EXPECT_EQ(std::string(buf, c.stored.size()), c.stored);
    EXPECT_EQ(buf[c.stored.size()], '#') << "stored past the terminator";
  }
}

TEST(Snprintf, SizeZeroTouchesNothingEvenWithNullBuffer) {
  EXPECT_EQ(dorn_snprintf(nullptr, 0, "%d-%s", 123, "abc"), 7);
}

}  // namespace
