// The target description the server hands gdb through qXfer:features:read,
// so that gdb knows the core (ARMv5TE) and its registers without any
// manual "set architecture". gdb takes the byte order from the ELF file.
#pragma once

#include <string_view>

namespace tarn::emu::gdb {

// r0-r15 are gdb's registers 0-15; cpsr is register 25, its usual number on
// ARM, so the register packets use 0x19 for it. The 'g' packet carries the
// 17 registers in this order.
inline constexpr unsigned kCpsrRegnum = 25;

std::string_view target_xml();

}  // namespace tarn::emu::gdb
