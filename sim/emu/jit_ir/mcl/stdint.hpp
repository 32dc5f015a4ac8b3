// The fixed-width names dynarmic's IR headers use. The package ships those
// headers without this small utility folder, so the project provides the two
// headers they need (see ../jit_ir.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace mcl {
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using s8 = std::int8_t;
using s16 = std::int16_t;
using s32 = std::int32_t;
using s64 = std::int64_t;
using uptr = std::uintptr_t;
using sptr = std::intptr_t;
using size_t = std::size_t;
}  // namespace mcl

using namespace mcl;  // dynarmic's headers name these unqualified
