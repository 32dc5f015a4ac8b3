// A minimal check helper for the test images: each failed check prints
// "FAIL file:line ..." through the runtime's printf and is counted; main ends
// with `return check_summary();`, so the failure count becomes the run's result.
#ifndef TESTS_TARGET_CHECK_H
#define TESTS_TARGET_CHECK_H

#include "libc/rt_stdint.h"

extern "C" {

// `what` names the check; `index` is the row of a table (-1 outside tables).
bool check_true(bool ok, const char* file, s32 line, const char* what, s32 index);
bool check_eq_u32(u32 got, u32 want, const char* file, s32 line, const char* what, s32 index);
bool check_eq_str(const char* got, const char* want, const char* file, s32 line, const char* what,
                  s32 index);
// Compares `n` bytes with the bytes spelled by the hexadecimal text `want_hex`.
bool check_eq_hex(const u8* got, u32 n, const char* want_hex, const char* file, s32 line,
                  const char* what, s32 index);
// Prints the tally and returns the number of failed checks.
s32 check_summary();

}  // extern "C"

#define CHECK(cond) check_true((cond), __FILE__, __LINE__, #cond, -1)
#define CHECK_EQ(got, want) check_eq_u32((u32)(got), (u32)(want), __FILE__, __LINE__, #got, -1)
#define CHECK_STR(got, want) check_eq_str((got), (want), __FILE__, __LINE__, #got, -1)
#define CHECK_HEX(got, n, want) check_eq_hex((got), (n), (want), __FILE__, __LINE__, #got, -1)
// The same inside a loop over a table: `i` is the row reported on failure.
#define CHECK_ROW(i, cond) check_true((cond), __FILE__, __LINE__, #cond, (s32)(i))
#define CHECK_EQ_ROW(i, got, want) \
  check_eq_u32((u32)(got), (u32)(want), __FILE__, __LINE__, #got, (s32)(i))
#define CHECK_STR_ROW(i, got, want) check_eq_str((got), (want), __FILE__, __LINE__, #got, (s32)(i))
#define CHECK_HEX_ROW(i, got, n, want) \
  check_eq_hex((got), (n), (want), __FILE__, __LINE__, #got, (s32)(i))

#endif
