/* memcpy: whole words while both addresses are multiples of 4 and more than 3
   bytes remain, then the rest byte by byte in ascending order. Whether single
   bytes go out as word-merge stores is decided once, from the destination the
   caller passed, so a copy that starts in the word-only window and runs past
   its end merges all its single bytes. Overlap is not supported. */
#include "libc/rt_string.h"
#include "libc/word_merge.h"

namespace {
typedef u32 __attribute__((may_alias)) word_t;
}

extern "C" void* memcpy(void* dst, const void* src, size_t n) {
  u8* d = static_cast<u8*>(dst);
  const u8* s = static_cast<const u8*>(src);
  if (n > 3 && ((reinterpret_cast<uintptr_t>(d) | reinterpret_cast<uintptr_t>(s)) & 3) == 0) {
    do {
      *reinterpret_cast<word_t*>(d) = *reinterpret_cast<const word_t*>(s);
      d += 4;
      s += 4;
      n -= 4;
    } while (n > 3);
  }
  if (in_word_only_window(dst)) {
    for (; n != 0; n--) word_merge_store(d++, *s++);
  } else {
    for (; n != 0; n--) *d++ = *s++;
  }
  return dst;
}
