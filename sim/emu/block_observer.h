// What the core reports of every translated block it is about to run, for
// tools that watch execution (the instruction profile). The core counts the
// block's instructions the same way for its own instruction count, so an
// observer that adds them up agrees with the run's report.
#pragma once

#include <cstdint>

namespace tarn::emu {

class BlockObserver {
 public:
  virtual ~BlockObserver() = default;
  // A block starting at addr (Thumb bit cleared) of `instructions` instructions,
  // in Thumb state or ARM state.
  virtual void on_block(uint32_t addr, uint32_t instructions, bool thumb) = 0;
};

}  // namespace tarn::emu
