// Formatted output of the device runtime: printf to the debugger console in
// batches of at most 15 characters, snprintf into a bounded buffer, both run by
// one engine that knows only its output sink.
#ifndef LIBC_RT_STDIO_H
#define LIBC_RT_STDIO_H

#include <stdarg.h>

#include "libc/rt_stdint.h"

extern "C" {

// Every sink begins with these two operations; the engine knows nothing else.
struct output_sink {
  void (*writec)(output_sink* sink, s32 c);  // low 8 bits of c are the character
  void (*flush)(output_sink* sink);          // once, at the end of the format
};

s32 printf(const char* format, ...);
s32 vprintf(const char* format, va_list args);
s32 snprintf(char* dst, u32 size, const char* format, ...);
s32 vsnprintf(char* dst, u32 size, const char* format, va_list args);
void __printf(output_sink* sink, const char* format, va_list args);

}  // extern "C"

#endif
