// The emulated core under a debugger: the run in resumable pieces, register
// and memory access, and breakpoints. A breakpoint is a code hook on its one
// address that stops the core before the instruction runs; the resume that
// starts on a breakpoint steps over it first. Nothing of this runs in a
// normal run.
#include <fmt/format.h>

#include "sim/emu/emulator.h"
#include "sim/emu/traps.h"

namespace tarn::emu {
namespace {

constexpr int kRegs[16] = {
    UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R4,  UC_ARM_REG_R5,
    UC_ARM_REG_R6,  UC_ARM_REG_R7, UC_ARM_REG_R8, UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
    UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC,
};

}  // namespace

Emulator::Pause Emulator::resume(bool step, const std::function<bool()>& interrupted) {
  if (ended_) {
    return Pause::kEnded;
  }
  // The watchdog counts running time only.
  started_ += std::chrono::steady_clock::now() - paused_at_;
  interrupted_ = interrupted;
  uint32_t pc = uint32_t(resume_at_ & ~uint64_t{1});
  step_over_.reset();
  if (breakpoints_.count(pc)) {
    step_over_ = pc;
  }
  pause_ = Pause::kStep;
  run_slice(step ? 1 : 0);
  interrupted_ = nullptr;
  paused_at_ = std::chrono::steady_clock::now();
  if (ended_) {
    return Pause::kEnded;
  }
  return pause_;
}

void Emulator::on_breakpoint(uc_engine*, uint64_t addr, uint32_t, void* p) {
  Emulator* self = static_cast<Emulator*>(p);
  if (self->step_over_ == uint32_t(addr)) {
    self->step_over_.reset();
    return;
  }
  self->step_over_.reset();
  self->paused_ = true;
  self->pause_ = Pause::kBreakpoint;
  uc_emu_stop(self->uc_);
}

bool Emulator::insert_breakpoint(uint32_t addr) {
  if (breakpoints_.count(addr)) {
    return true;
  }
  uc_hook hook;
  if (uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&on_breakpoint), this, addr,
                  addr) != UC_ERR_OK) {
    return false;
  }
  breakpoints_[addr] = hook;
  uc_ctl_remove_cache(uc_, addr, uint64_t{addr} + 4);  // translate it again with the hook
  return true;
}

bool Emulator::remove_breakpoint(uint32_t addr) {
  auto it = breakpoints_.find(addr);
  if (it == breakpoints_.end()) {
    return true;
  }
  uc_hook_del(uc_, it->second);
  breakpoints_.erase(it);
  uc_ctl_remove_cache(uc_, addr, uint64_t{addr} + 4);
  return true;
}

uint32_t Emulator::debug_register(unsigned n) const {
  if (n == 16) {
    return reg(UC_ARM_REG_CPSR);
  }
  if (n == 15) {
    // Between resumes the pc is where the core goes on.
    return uint32_t(resume_at_ & ~uint64_t{1});
  }
  return reg(kRegs[n]);
}

void Emulator::set_debug_register(unsigned n, uint32_t value) {
  if (n == 16) {
    uc_reg_write(uc_, UC_ARM_REG_CPSR, &value);
    resume_at_ = (resume_at_ & ~uint64_t{1}) | (thumb() ? 1 : 0);
    return;
  }
  if (n == 15) {
    // The state stays as cpsr says; gdb sets T through cpsr.
    resume_at_ = (value & ~uint32_t{1}) | (thumb() ? 1u : 0u);
  }
  uc_reg_write(uc_, kRegs[n], &value);
}

bool Emulator::read_memory(uint32_t addr, std::span<uint8_t> out) const {
  return uc_mem_read(uc_, addr, out.data(), out.size()) == UC_ERR_OK;
}

bool Emulator::write_memory(uint32_t addr, std::span<const uint8_t> bytes) {
  if (uc_mem_write(uc_, addr, bytes.data(), bytes.size()) != UC_ERR_OK) {
    return false;
  }
  uc_ctl_remove_cache(uc_, addr, uint64_t{addr} + bytes.size());  // code may have changed
  return true;
}

}  // namespace tarn::emu
