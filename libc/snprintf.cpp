/* The formatting engine __printf, and snprintf/vsnprintf on top of it.
   The engine walks the format and hands every character of the output to a
   sink's writec, then calls the sink's flush once; it never learns where the
   text goes. Dialect: flags "#+-0", a decimal width, a count of "l", and the
   conversions c d u x X p s; any other conversion character is written itself
   and takes no argument. Arguments are read as 32-bit words ("u" is signed
   like "d"); "ll" with x/X/p takes two words, the low one first. The string
   sink stores as much as fits, always terminates when size > 0, and counts
   the whole output. */
#include "libc/rt_stdio.h"
#include "libc/rt_string.h"

namespace {

constexpr u32 kStringBound = 1024;  // longest text the fill is computed from
constexpr u32 kDigitsSize = 24;     // room for any number and its terminator

struct string_sink {
  output_sink ops;  // must stay first: the engine sees only this part
  char* dst;
  u32 total;
  u32 size;
};

struct conversion {
  bool alt;   // "#"
  bool plus;  // "+"
  bool left;  // "-"
  bool zero;  // "0"
  u32 width;
};

}  // namespace

extern "C" {  // private, but under their plain names

static void PAD(output_sink* sink, u32 n, s32 c) {
  for (; n != 0; n--) sink->writec(sink, c & 0xFF);
}

static void __writes(output_sink* sink, const char* text) {
  for (; *text != '\0'; text++) sink->writec(sink, static_cast<u8>(*text));
}

}  // extern "C"

// Text with a space fill: "s" and the "(nil)" of "p".
static void put_text(output_sink* sink, const conversion& sp, const char* text, u32 len) {
  u32 fill = sp.width > len ? sp.width - len : 0;
  if (!sp.left) PAD(sink, fill, ' ');
  __writes(sink, text);
  if (sp.left) PAD(sink, fill, ' ');
}

// Number fill rule: the prefix (sign or 0x/0X, prefix_len chars) and digits.
static void put_number(output_sink* sink, const conversion& sp, const char* prefix, u32 prefix_len,
                       const char* digits) {
  u32 len = prefix_len + strnlen(digits, kDigitsSize);
  u32 fill = sp.width > len ? sp.width - len : 0;
  if (!sp.left && !sp.zero) PAD(sink, fill, ' ');
  for (u32 i = 0; i < prefix_len; i++) PAD(sink, 1, prefix[i]);
  if (!sp.left && sp.zero) PAD(sink, fill, '0');
  __writes(sink, digits);
  if (sp.left) PAD(sink, fill, ' ');
}

static void put_decimal(output_sink* sink, const conversion& sp, s32 v) {
  char buf[kDigitsSize];
  char* p = buf + kDigitsSize - 1;
  *p = '\0';
  // Negating as unsigned keeps -2147483648 whole.
  u32 mag = v < 0 ? 0u - static_cast<u32>(v) : static_cast<u32>(v);
  do {
    *--p = static_cast<char>('0' + mag % 10);
    mag /= 10;
  } while (mag != 0);
  char sign = v < 0 ? '-' : '+';
  put_number(sink, sp, &sign, (v < 0 || sp.plus) ? 1 : 0, p);
}

// Writes the hex digits of v below *end, at least min_digits of them.
static char* hex_digits(char* end, u32 v, u32 min_digits, bool upper) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  u32 n = 0;
  do {
    *--end = set[v & 0xF];
    v >>= 4;
    n++;
  } while (v != 0 || n < min_digits);
  return end;
}

// "x", "X" and non-null "p"; the 64-bit form is kept as two words so the
// device needs no 64-bit helpers.
static void put_hex(output_sink* sink, const conversion& sp, u32 lo, u32 hi, char conv) {
  bool upper = conv == 'X';
  char buf[kDigitsSize];
  char* p = buf + kDigitsSize - 1;
  *p = '\0';
  if (hi != 0) {
    p = hex_digits(p, lo, 8, upper);
    p = hex_digits(p, hi, 1, upper);
  } else {
    p = hex_digits(p, lo, 1, upper);
  }
  const char prefix[2] = {'0', conv == 'X' ? 'X' : 'x'};
  put_number(sink, sp, prefix, (sp.alt && (lo | hi) != 0) ? 2 : 0, p);
}

// Sets the flag that c stands for; false if c is not a flag.
static bool take_flag(conversion& sp, char c) {
  switch (c) {
    case '#':
      sp.alt = true;
      return true;
    case '+':
      sp.plus = true;
      return true;
    case '-':
      sp.left = true;
      return true;
    case '0':
      sp.zero = true;
      return true;
    default:
      return false;
  }
}

extern "C" void __printf(output_sink* sink, const char* format, va_list args) {
  for (;;) {
    char c = *format++;
    if (c == '\0') break;
    if (c != '%') {
      sink->writec(sink, static_cast<u8>(c));
      continue;
    }

    // Field by field: an aggregate initialiser becomes a memset call here.
    conversion sp;
    sp.alt = sp.plus = sp.left = sp.zero = false;
    sp.width = 0;
    while (take_flag(sp, *format)) format++;  // in any order, repeats allowed
    // Width: zeros after the first other digit belong to it.
    for (; *format >= '0' && *format <= '9'; format++)
      sp.width = sp.width * 10 + static_cast<u32>(*format - '0');
    u32 longs = 0;
    for (; *format == 'l'; format++) longs++;
    c = *format;
    if (c == '\0') break;  // unfinished conversion: nothing is written for it
    format++;

    bool wide = longs == 2;
    switch (c) {
      case 'd':
      case 'u':
        put_decimal(sink, sp, va_arg(args, s32));
        break;
      case 'c': {
        s32 ch = va_arg(args, s32);
        u32 fill = sp.width > 1 ? sp.width - 1 : 0;
        if (!sp.left) PAD(sink, fill, ' ');
        sink->writec(sink, ch & 0xFF);  // directly: a NUL is a character here
        if (sp.left) PAD(sink, fill, ' ');
        break;
      }
      case 's': {
        const char* text = va_arg(args, const char*);
        if (text == nullptr) text = "(null)";
        put_text(sink, sp, text, strnlen(text, kStringBound));
        break;
      }
      case 'x':
      case 'X':
      case 'p': {
        u32 lo;
        u32 hi = 0;
        if (wide) {
          lo = va_arg(args, u32);
          hi = va_arg(args, u32);
        } else if (c == 'p') {
          // A pointer fills one argument slot of pointer size.
          uintptr_t ptr = reinterpret_cast<uintptr_t>(va_arg(args, void*));
          lo = static_cast<u32>(ptr);
          if constexpr (sizeof(uintptr_t) > sizeof(u32)) hi = static_cast<u32>(ptr >> 16 >> 16);
        } else {
          lo = va_arg(args, u32);
        }
        if (c == 'p') {
          if ((lo | hi) == 0) {
            put_text(sink, sp, "(nil)", 5);
            break;
          }
          sp.alt = true;
        }
        put_hex(sink, sp, lo, hi, c);
        break;
      }
      default:
        sink->writec(sink, static_cast<u8>(c));  // flags and width are dropped
        break;
    }
  }
  sink->flush(sink);
}

extern "C" {  // private, but under their plain names

static void __strWritec(output_sink* sink, s32 c) {
  string_sink* str = reinterpret_cast<string_sink*>(sink);
  if (str->total < str->size) str->dst[str->total] = static_cast<char>(c);
  str->total++;
}

static void __strFlush(output_sink* sink) {
  string_sink* str = reinterpret_cast<string_sink*>(sink);
  if (str->total < str->size)
    str->dst[str->total] = '\0';
  else if (str->size >= 1)
    str->dst[str->size - 1] = '\0';
}

}  // extern "C"

extern "C" s32 vsnprintf(char* dst, u32 size, const char* format, va_list args) {
  string_sink str;
  str.ops.writec = __strWritec;
  str.ops.flush = __strFlush;
  str.dst = dst;
  str.total = 0;
  str.size = size;
  __printf(&str.ops, format, args);
  return static_cast<s32>(str.total);
}

extern "C" s32 snprintf(char* dst, u32 size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  s32 n = vsnprintf(dst, size, format, args);
  va_end(args);
  return n;
}
