// MD5 (RFC 1321) over a byte stream handed over in chunks of any size.
#ifndef LIB_MD5_H
#define LIB_MD5_H

#include "libc/rt_stdint.h"

extern "C" {

struct md5_context {
  u32 bit_count[2];  // message length in bits mod 2^64, low word first
  u32 state[4];      // chaining words A, B, C, D
  u8 block[64];      // bytes waiting for a full block
};

void md5_init(md5_context* ctx);
void md5_append(md5_context* ctx, const u8* data, s32 nbytes);
void md5_finish(md5_context* ctx, u8 digest[16]);

}  // extern "C"

#endif
