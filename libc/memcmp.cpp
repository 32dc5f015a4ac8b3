/* memcmp: the difference of the first differing bytes (as values 0-255), not
   just its sign; 0 if all n agree or n is 0. */
#include "libc/rt_string.h"

extern "C" int memcmp(const void* s1, const void* s2, size_t n) {
  const u8* a = static_cast<const u8*>(s1);
  const u8* b = static_cast<const u8*>(s2);
  for (size_t i = 0; i < n; i++) {
    if (a[i] != b[i]) return static_cast<int>(a[i]) - static_cast<int>(b[i]);
  }
  return 0;
}
