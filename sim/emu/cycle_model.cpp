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
  std::vector<InstructionTiming> timings(instructions);
  for (uint32_t i = 0; i < instructions; ++i) {
    const uint8_t* b = &bytes[size_t{i} * width];
    insns[i] = thumb ? (uint32_t{b[0]} << 8 | b[1])
                     : (uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3]);
    timings[i] = timing_of(insns[i], thumb, params_);
  }
  cost.cycles = sequence_cycles(insns, thumb, false, params_);
  const InstructionTiming& first = timings.front();
  const InstructionTiming& last = timings.back();
  cost.first_reads = first.reads;
  cost.last_loads = last.loads;
  cost.last_load_use = last.load_use;
  cost.last_unaligned_load_use = last.unaligned_load_use;
  cost.taken_extra = last.taken_extra;

  // What the run may change: a conditional ARM instruction that does not
  // write the pc (those end their block and are settled by the next block's
  // address) and a word load read at once.
  for (uint32_t i = 0; i < instructions; ++i) {
    const InstructionTiming& t = timings[i];
    const bool is_last = i + 1 == instructions;
    const bool used_next = !is_last && (t.loads & timings[i + 1].reads) != 0;
    const bool conditional = !thumb && insns[i] >> 28 < 0xE && !t.conditional;
    const bool rotates = t.unaligned_load_use != 0 && (is_last || used_next);
    if (!conditional && !rotates) continue;
    Settled s;
    s.addr = addr + i * width;
    s.last = is_last;
    if (conditional) {
      s.failed = int64_t{params_.condition_failed} - t.cycles - (used_next ? t.load_use : 0);
    }
    if (used_next) s.unaligned = int64_t{t.unaligned_load_use} - t.load_use;
    cost.settled.push_back(s);
  }
  return cost;
}

const CycleModel::Settled* CycleModel::settled_at(uint32_t addr) const {
  if (!previous_) return nullptr;
  for (const Settled& s : previous_->settled) {
    if (s.addr == addr) return &s;
  }
  return nullptr;
}

void CycleModel::on_block(uint32_t addr, uint32_t instructions, bool thumb) {
  const BlockCost& cost =
      blocks_.get(addr, instructions, thumb, [&] { return price(addr, instructions, thumb); });
  if (previous_) {
    if (previous_->taken_extra && addr != previous_->end) cycles_ += previous_->taken_extra;
    if (previous_->last_loads & cost.first_reads) {
      if (!shown_) {
        cycles_ += previous_->last_load_use;
      } else if (!(shown_ & kLastFailed)) {
        cycles_ += (shown_ & kLastUnaligned) ? previous_->last_unaligned_load_use
                                             : previous_->last_load_use;
      }
    }
  }
  cycles_ += cost.cycles;
  previous_ = &cost;
  shown_ = 0;
}

void CycleModel::on_condition_failed(uint32_t addr) {
  const Settled* s = settled_at(addr);
  if (!s || ((shown_ & kFailedAt) && addr == failed_at_)) return;
  shown_ |= kFailedAt;
  failed_at_ = addr;
  cycles_ = static_cast<uint64_t>(static_cast<int64_t>(cycles_) + s->failed);
  if (s->last) shown_ |= kLastFailed;
}

bool CycleModel::condition_matters(uint32_t insn, std::optional<uint32_t> next) const {
  // A pc write is settled by the next block's address. Otherwise a failure
  // matters if it costs other than the instruction, or takes away its load's
  // interlock with the next instruction (any, when that is not known).
  const InstructionTiming t = timing_of(insn, false, params_);
  if (t.conditional) return false;
  if (t.cycles != params_.condition_failed) return true;
  return t.loads != 0 && (!next || (t.loads & timing_of(*next, false, params_).reads) != 0);
}

void CycleModel::on_unaligned_load(uint32_t addr) {
  const Settled* s = settled_at(addr);
  if (!s) return;
  if (s->last) {
    shown_ |= kLastUnaligned;
  } else {
    cycles_ = static_cast<uint64_t>(static_cast<int64_t>(cycles_) + s->unaligned);
  }
}

}  // namespace tarn::emu
