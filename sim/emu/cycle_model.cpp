// See cycle_model.h.
#include "sim/emu/cycle_model.h"

#include <utility>

namespace tarn::emu {

CycleModel::BlockCost CycleModel::price(uint32_t addr, uint32_t instructions, bool thumb) const {
  const uint32_t width = thumb ? 2 : 4;
  std::vector<uint8_t> bytes(size_t{instructions} * width);
  BlockCost cost;
  cost.end = addr + instructions * width;
  if (instructions == 0 || !read_(addr, bytes)) {
    cost.cycles = instructions;  // code that cannot be read: one cycle each
    return cost;
  }
  std::vector<uint32_t> insns(instructions);
  for (uint32_t i = 0; i < instructions; ++i) {
    const uint8_t* b = &bytes[size_t{i} * width];
    insns[i] = thumb ? (uint32_t{b[0]} << 8 | b[1])
                     : (uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3]);
  }
  cost.cycles = sequence_cycles(insns, thumb, false, params_);
  const InstructionTiming first = timing_of(insns.front(), thumb, params_);
  const InstructionTiming last = timing_of(insns.back(), thumb, params_);
  cost.first_reads = first.reads;
  cost.last_loads = last.loads;
  cost.last_load_use = last.load_use;
  cost.taken_extra = last.taken_extra;
  return cost;
}

void CycleModel::on_block(uint32_t addr, uint32_t instructions, bool thumb) {
  const BlockCost& cost =
      blocks_.get(addr, instructions, thumb, [&] { return price(addr, instructions, thumb); });
  if (previous_) {
    if (previous_->taken_extra && addr != previous_->end) cycles_ += previous_->taken_extra;
    if (previous_->last_loads & cost.first_reads) cycles_ += previous_->last_load_use;
  }
  cycles_ += cost.cycles;
  previous_ = &cost;
}

}  // namespace tarn::emu
