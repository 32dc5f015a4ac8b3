/* The MD5 test suite of RFC 1321: messages and their digests in lowercase
   hex. Plain constant tables, so both the host unit tests and the device
   test images (freestanding, no standard library) can include them. */
#ifndef TESTS_VECTORS_MD5_VECTORS_H
#define TESTS_VECTORS_MD5_VECTORS_H

#include "libc/rt_stdint.h"

namespace tarn::vectors {

struct Md5Vector {
  const char* message;
  const char* digest;
};

constexpr Md5Vector kMd5Rfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"1234567890123456789012345678901234567890123456789012345678901234567890"
     "1234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};
constexpr u32 kMd5Rfc1321Count = sizeof kMd5Rfc1321 / sizeof kMd5Rfc1321[0];

}  // namespace tarn::vectors

#endif
