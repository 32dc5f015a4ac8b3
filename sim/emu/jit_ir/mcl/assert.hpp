// The assertion macros dynarmic's IR value header expands inline (see
// stdint.hpp beside this file). A failed one is a broken invariant of the JIT:
// abort, as the library's own build does.
#pragma once

#include <cstdlib>

#define ASSERT(expr) ((expr) ? (void)0 : std::abort())
#define ASSERT_MSG(expr, ...) ASSERT(expr)
#define ASSERT_FALSE(...) std::abort()
#define UNREACHABLE() std::abort()
#define DEBUG_ASSERT(expr) ((void)0)
#define DEBUG_ASSERT_MSG(expr, ...) ((void)0)
