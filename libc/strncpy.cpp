/* strncpy: copies up to and including the source's NUL, at most n bytes, then
   pads with zero bytes to n; no terminator if the source is n or more long.
   Every destination byte is single, so in the word-only window (decided from
   the destination the caller passed) each one is a word-merge store. */
#include "libc/rt_string.h"
#include "libc/word_merge.h"

extern "C" char* strncpy(char* dst, const char* src, size_t n) {
  u8* d = reinterpret_cast<u8*>(dst);
  const u8* s = reinterpret_cast<const u8*>(src);
  bool window = in_word_only_window(dst);
  size_t i = 0;
  while (i < n) {
    u8 c = s[i];
    if (window)
      word_merge_store(d + i, c);
    else
      d[i] = c;
    i++;
    if (c == 0) break;
  }
  for (; i < n; i++) {
    if (window)
      word_merge_store(d + i, 0);
    else
      d[i] = 0;
  }
  return dst;
}
