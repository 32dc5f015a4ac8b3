/* The word-merge store: writes one byte into the word-only window with a
   whole aligned word access (read the word, replace the byte's lane, write it
   back). The lane is the one that holds the byte's address in this target's
   byte order, so memory ends up exactly as a byte store would leave it: bits
   31-24 for address mod 4 = 0 on a big-endian core, bits 7-0 on a
   little-endian host. Volatile keeps the compiler from narrowing the store. */
#ifndef LIBC_WORD_MERGE_H
#define LIBC_WORD_MERGE_H

#include "libc/rt_stdint.h"
#include "libc/rt_string.h"

static inline bool in_word_only_window(const void* dst) {
  return reinterpret_cast<uintptr_t>(dst) <= WORD_ONLY_WINDOW_END;
}

static inline void word_merge_store(u8* dst, u8 value) {
  uintptr_t addr = reinterpret_cast<uintptr_t>(dst);
  volatile u32* word = reinterpret_cast<volatile u32*>(addr & ~static_cast<uintptr_t>(3));
  u32 lane = static_cast<u32>(addr & 3);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  u32 shift = 24 - 8 * lane;
#else
  u32 shift = 8 * lane;
#endif
  u32 w = *word;
  w = (w & ~(0xFFu << shift)) | (static_cast<u32>(value) << shift);
  *word = w;
}

#endif
