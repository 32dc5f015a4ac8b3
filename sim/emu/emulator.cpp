// The emulated core's run loop and trap service; see emulator.h for the
// shape. The memory map is set up in emulator_map.cpp, Unicorn's callbacks
// live in emulator_hooks.cpp.
#include "sim/emu/emulator.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "common/byte_order.h"
#include "sim/emu/traps.h"
#include "sim/platform/kernel_call_table.h"

namespace tarn::emu {
namespace {

using platform::RunEnd;

}  // namespace

std::unique_ptr<Emulator> Emulator::create(const ElfImage& image, platform::Platform& platform,
                                           const EmulatorOptions& options, std::string* error) {
  std::unique_ptr<Emulator> emu(new Emulator(image, platform, options));
  if (!emu->map(error)) {
    return nullptr;
  }
  return emu;
}

Emulator::Emulator(const ElfImage& image, platform::Platform& platform,
                   const EmulatorOptions& options)
    : image_(image), platform_(platform), options_(options) {}

Emulator::~Emulator() {
  if (uc_) {
    uc_close(uc_);
  }
}

platform::CpuFigures Emulator::run() {
  started_ = std::chrono::steady_clock::now();
  uint32_t sp =
      image_.init_stack ? uint32_t(image_.init_stack->end()) : uint32_t(kDefaultStack.end());
  uint32_t lr = kReturnAddress;
  uc_reg_write(uc_, UC_ARM_REG_SP, &sp);
  uc_reg_write(uc_, UC_ARM_REG_LR, &lr);

  uint64_t begin = image_.entry;  // even: ARM state
  while (!ended_) {
    trap_pending_ = false;
    uc_err err = uc_emu_start(uc_, begin, kReturnAddress, 0, 0);
    if (ended_) {
      break;
    }
    uint32_t pc = reg(UC_ARM_REG_PC);
    if (trap_pending_) {
      kernel_call(pc);
      if (!ended_ && watchdog_expired()) {
        end_by_cpu(
            RunEnd::kWatchdog, platform::kExitWatchdog,
            fmt::format("watchdog: {} s of wall-clock time elapsed", options_.watchdog_seconds));
      }
      begin = uint64_t{pc} + 4;  // kernel calls are ARM code
      continue;
    }
    if (err == UC_ERR_OK && pc == kReturnAddress) {
      end_by_cpu(RunEnd::kMainReturned, int32_t(reg(UC_ARM_REG_R0)), "");
      break;
    }
    fault(platform::kExitCpuFault,
          fmt::format("the core stopped at pc=0x{:08X}: {}", pc, uc_strerror(err)));
  }

  platform::CpuFigures figures;
  figures.cpu = "emulator";
  figures.instructions = instructions_;
  if (image_.init_stack) {
    figures.stack_high_water = stack_high_water();
  }
  return figures;
}

void Emulator::kernel_call(uint32_t pc) {
  bool in_thumb = thumb();
  uint32_t word = 0;
  uint8_t b[4];
  if (in_thumb || uc_mem_read(uc_, pc, b, 4) != UC_ERR_OK ||
      !kernel_trap_number(word = load_be32(b))) {
    fault(platform::kExitCpuFault, fmt::format("undefined instruction at pc=0x{:08X}: {}", pc,
                                               instruction_at(pc, in_thumb)));
    return;
  }
  uint32_t n = *kernel_trap_number(word);
  if (n >= platform::kKernelCallCount) {
    fault(platform::kExitCpuFault,
          fmt::format("kernel call {} does not exist (trap word 0x{:08X} at pc=0x{:08X})", n, word,
                      pc));
    return;
  }

  // Arguments: r0-r3, then the words at [sp], [sp+4], ...
  const unsigned arity = platform::kernel_call_arity(n);
  uint32_t args[platform::kMaxKernelCallArity];
  const int arg_regs[] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3};
  uint32_t sp = reg(UC_ARM_REG_SP);
  for (unsigned i = 0; i < arity; ++i) {
    if (i < 4) {
      args[i] = reg(arg_regs[i]);
    } else if (!memory_->read_word(sp + 4 * (i - 4), args[i])) {
      fault(platform::kExitCpuFault,
            fmt::format("kernel call {} at pc=0x{:08X}: argument {} at 0x{:08X} is unreadable", n,
                        pc, i + 1, sp + 4 * (i - 4)));
      return;
    }
  }
  platform::CallResult result =
      platform_.kernel_call(n, std::span<const uint32_t>(args, arity), *memory_);
  uc_reg_write(uc_, UC_ARM_REG_R0, &result.value);
  if (result.stop) {
    ended_ = true;
  }
}

void Emulator::semihost() {
  uint32_t pc = reg(UC_ARM_REG_PC);  // already past the SVC
  bool in_thumb = thumb();
  uint8_t b[4] = {};
  bool ok;
  if (in_thumb) {
    ok = uc_mem_read(uc_, pc - 2, b, 2) == UC_ERR_OK && is_thumb_semihost(load_be16(b));
  } else {
    ok = uc_mem_read(uc_, pc - 4, b, 4) == UC_ERR_OK && is_arm_semihost(load_be32(b));
  }
  uint32_t at = pc - (in_thumb ? 2 : 4);
  if (!ok) {
    fault(platform::kExitCpuFault, fmt::format("SVC at pc=0x{:08X} is no semihosting call: {}", at,
                                               instruction_at(at, in_thumb)));
    return;
  }
  platform::CallResult result =
      platform_.semihost(reg(UC_ARM_REG_R0), reg(UC_ARM_REG_R1), *memory_);
  uc_reg_write(uc_, UC_ARM_REG_R0, &result.value);
  if (result.stop) {
    ended_ = true;
    uc_emu_stop(uc_);
  }
}

void Emulator::end_by_cpu(RunEnd why, int32_t detail, const std::string& diagnosis) {
  if (ended_) {
    return;
  }
  ended_ = true;
  platform_.end_by_cpu(why, detail, diagnosis);
  uc_emu_stop(uc_);
}

void Emulator::fault(int status, const std::string& diagnosis) {
  end_by_cpu(RunEnd::kCpuFault, status, diagnosis);
}

bool Emulator::watchdog_expired() const {
  return options_.watchdog_seconds > 0 &&
         std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count() >=
             options_.watchdog_seconds;
}

uint32_t Emulator::reg(int uc_reg) const {
  uint32_t v = 0;
  uc_reg_read(uc_, uc_reg, &v);
  return v;
}

bool Emulator::thumb() const { return reg(UC_ARM_REG_CPSR) & kThumbBit; }

RegisterFile Emulator::registers() const {
  RegisterFile regs{};
  for (int i = 0; i < 13; ++i) {
    regs[i] = reg(UC_ARM_REG_R0 + i);
  }
  regs[13] = reg(UC_ARM_REG_SP);
  regs[14] = reg(UC_ARM_REG_LR);
  regs[15] = reg(UC_ARM_REG_PC);
  return regs;
}

std::string Emulator::instruction_at(uint32_t pc, bool in_thumb) const {
  // A Thumb instruction may be the last halfword of a mapping.
  uint8_t code[4];
  size_t n = 4;
  if (uc_mem_read(uc_, pc, code, n) != UC_ERR_OK &&
      (!in_thumb || uc_mem_read(uc_, pc, code, n = 2) != UC_ERR_OK)) {
    return "(unreadable)";
  }
  return disassembler_.text(std::span<const uint8_t>(code, n), pc, in_thumb);
}

std::string Emulator::access_site(uint32_t addr, unsigned size, bool write) const {
  uint32_t code_size = std::min<uint32_t>(block_size_, 4096);
  std::vector<uint8_t> code(code_size);
  if (code_size > 0 && uc_mem_read(uc_, block_addr_, code.data(), code_size) == UC_ERR_OK) {
    if (auto site =
            disassembler_.find_access(code, block_addr_, thumb(), addr, size, write, registers())) {
      return fmt::format("at pc=0x{:08X}: {}", site->pc, site->text);
    }
  }
  return fmt::format("in the block at pc=0x{:08X}", block_addr_);
}

uint32_t Emulator::stack_high_water() const {
  const AddressRange& stack = *image_.init_stack;
  std::vector<uint8_t> bytes(stack.size);
  if (uc_mem_read(uc_, stack.base, bytes.data(), bytes.size()) != UC_ERR_OK) {
    return 0;
  }
  // The stack starts zero-filled and grows down: the lowest non-zero byte
  // marks the deepest point reached.
  // Stack slots are words: a pushed small value has zero leading bytes.
  auto first = std::find_if(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0; });
  size_t lowest = size_t(first - bytes.begin()) & ~size_t{3};
  return uint32_t(bytes.size() - lowest);
}

}  // namespace tarn::emu
