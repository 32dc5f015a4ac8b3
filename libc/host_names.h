// Host code only: the device runtime's routines under the names they carry in
// host executables: every libc/ symbol gets the prefix dorn_, and the
// program's entry main is dorn_main (see cmake/HostRuntime.cmake).
#ifndef LIBC_HOST_NAMES_H
#define LIBC_HOST_NAMES_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

extern "C" {
int32_t dorn_printf(const char* format, ...);
int32_t dorn_vprintf(const char* format, va_list args);
int32_t dorn_snprintf(char* dst, uint32_t size, const char* format, ...);
int32_t dorn_vsnprintf(char* dst, uint32_t size, const char* format, va_list args);
void* dorn_memcpy(void* dst, const void* src, size_t n);
char* dorn_strncpy(char* dst, const char* src, size_t n);
int dorn_memcmp(const void* s1, const void* s2, size_t n);
size_t dorn_strnlen(const char* s, size_t maxlen);
[[noreturn]] void dorn_exit(int32_t status);
int32_t dorn_main();
}

#endif
