/* The check helper of the test images. It keeps two counters and reports
   through printf; it uses nothing of the runtime but printf so that a fault in
   the routines under test cannot hide its own failure. */
#include "tests/target/check.h"

#include "libc/rt_stdio.h"

namespace {

// Compares values and tallies the outcome in two counters shared by all the checks. Each check
// counts itself first and returns true silently on a match; on a mismatch the common prefix
// routine counts the failure and starts the output line, which the check then finishes. The
// summary reads both counters, so it belongs after the last check.
s32 checks;
s32 failures;

void fail_prefix(const char* file, s32 line, const char* what, s32 index) {
  failures++;
  if (index >= 0)
    printf("FAIL %s:%d %s [row %d]", file, line, what, index);
  else
    printf("FAIL %s:%d %s", file, line, what);
}

s32 hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

extern "C" {

bool check_true(bool ok, const char* file, s32 line, const char* what, s32 index) {
  checks++;
  if (ok) return true;
  fail_prefix(file, line, what, index);
  printf("\n");
  return false;
}

bool check_eq_u32(u32 got, u32 want, const char* file, s32 line, const char* what, s32 index) {
  checks++;
  if (got == want) return true;
  fail_prefix(file, line, what, index);
  printf(": got 0x%x, want 0x%x\n", got, want);
  return false;
}

bool check_eq_str(const char* got, const char* want, const char* file, s32 line, const char* what,
                  s32 index) {
  checks++;
  u32 i = 0;
  while (got[i] == want[i] && want[i] != 0) i++;
  // The loop stops at the first difference or at the common end, so "ab" against "abc" stops at
  // index 2, where 0 differs from 'c'.
  if (got[i] == want[i]) return true;
  fail_prefix(file, line, what, index);
  printf(": got \"%s\", want \"%s\"\n", got, want);
  return false;
}

bool check_eq_hex(const u8* got, u32 n, const char* want_hex, const char* file, s32 line,
                  const char* what, s32 index) {
  checks++;
  bool ok = true;
  for (u32 i = 0; i < n; i++) {
    s32 hi = hex_digit(want_hex[2 * i]);
    // After a bad first digit the second is not read, since the first may be the terminator of a
    // short text.
    s32 lo = hi < 0 ? -1 : hex_digit(want_hex[2 * i + 1]);
    if (lo < 0 || got[i] != (u8)(hi << 4 | lo)) {
      ok = false;
      break;
    }
  }
  // Extra digits fail too: with n 2, "0a0b0c" still has '0' at index 4. Testing ok first keeps
  // this index within a text that was too short.
  if (ok && want_hex[2 * n] == 0) return true;
  fail_prefix(file, line, what, index);
  printf(": got ");
  for (u32 i = 0; i < n; i++) printf("%02x", got[i]);
  printf(", want %s\n", want_hex);
  return false;
}

s32 check_summary() {
  if (failures == 0)
    printf("PASS %d checks\n", checks);
  else
    printf("FAIL %d of %d checks\n", failures, checks);
  return failures;
}

}  // extern "C"
