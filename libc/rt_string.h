// Memory and string routines of the device runtime. The writing routines never
// issue a byte store to the word-only window 0x00000000-0x017FFFFF; they merge
// single bytes into whole words there.
#ifndef LIBC_RT_STRING_H
#define LIBC_RT_STRING_H

#include <stddef.h>

#include "libc/rt_stdint.h"

extern "C" {

// Highest address of the word-only window.
#define WORD_ONLY_WINDOW_END 0x017FFFFFu

void* memcpy(void* dst, const void* src, size_t n);
char* strncpy(char* dst, const char* src, size_t n);
int memcmp(const void* s1, const void* s2, size_t n);
size_t strnlen(const char* s, size_t maxlen);

}  // extern "C"

#endif
