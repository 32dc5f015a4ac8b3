/* strnlen: the length of s, but at most maxlen; reads no byte past the bound. */
#include "libc/rt_string.h"

extern "C" size_t strnlen(const char* s, size_t maxlen) {
  size_t i = 0;
  while (i < maxlen && s[i] != '\0') i++;
  return i;
}
