// See jit_block_events.h.
#include "sim/emu/jit_block_events.h"

#include "sim/emu/jit_ir.h"

namespace tarn::emu {

void JitBlockEvents::translating(bool thumb, uint32_t pc, Dynarmic::A32::IREmitter& ir) {
  if (!observer_) return;
  if (dorn::emu::jit_ir::starts_block(ir, pc)) {
    blocks_.push_back({pc, 0, thumb});
    current_ = blocks_.size() - 1;
    dorn::emu::jit_ir::call_host(ir, &JitBlockEvents::reached, reinterpret_cast<uint64_t>(this),
                                 current_, 0);
  } else if (!blocks_.empty()) {
    // The instructions before this one, as the translator counted them.
    blocks_[current_].instructions = static_cast<uint32_t>(dorn::emu::jit_ir::block_ticks(ir));
  }
}

void JitBlockEvents::counted(uint64_t ticks) {
  if (observer_ && !blocks_.empty()) blocks_[current_].instructions += static_cast<uint32_t>(ticks);
}

void JitBlockEvents::reached(uint64_t self, uint64_t block, uint64_t /*unused*/) {
  // The translated code hands back the pointer given to call_host.
  auto* events = reinterpret_cast<JitBlockEvents*>(self);  // NOLINT(performance-no-int-to-ptr)
  const Block& b = events->blocks_[block];
  if (!events->deferred_) {
    events->observer_->on_block(b.addr, b.instructions, b.thumb);
    return;
  }
  events->defer(b);
}

// Out of line, so that the call each block makes stays a plain tail call.
[[gnu::noinline]] void JitBlockEvents::defer(const Block& b) {
  flush();
  pending_ = b;
}

}  // namespace tarn::emu
