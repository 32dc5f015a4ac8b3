// Coverage of the device program (tarnsim --coverage FILE): a block observer
// that counts the runs of every block, and the conditional branches that end
// blocks, taken (the next block starts elsewhere) or not (it starts right
// behind). At the end the counts go to source lines through the image's line
// table and are written as an lcov tracefile: a line's count is the largest
// of its instructions' counts (an instruction's count: the runs of every block
// holding it, so however a core cuts its blocks the counts are the same),
// every line with code appears (0 if never run),
// and each conditional branch that ran gives a taken and a not-taken record.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "common/result.h"
#include "hostio/input_file.h"
#include "sim/emu/block_observer.h"
#include "sim/emu/block_table.h"
#include "sim/emu/line_table.h"

namespace tarn::emu {

class Coverage final : public BlockObserver {
 public:
  using CodeReader = std::function<bool(uint32_t addr, std::span<uint8_t> out)>;

  explicit Coverage(CodeReader read) : read_(std::move(read)) {}

  void on_block(uint32_t addr, uint32_t instructions, bool thumb) override;

  // The tracefile's text, test name `name`.
  std::string lcov(const LineTable& lines, const std::string& name) const;

 private:
  struct BranchCount {
    uint64_t taken = 0, not_taken = 0;
  };
  struct Block {
    uint32_t addr = 0, end = 0;
    bool thumb = false;
    bool ends_in_condition = false;  // its last instruction is a conditional branch
    uint64_t runs = 0;
    BranchCount branch;  // that branch, when this block ended with it
  };
  Block make(uint32_t addr, uint32_t instructions, bool thumb) const;

  CodeReader read_;
  BlockTable<Block> blocks_;
  Block* previous_ = nullptr;
};

// Writes the tracefile through the output helper (a regular file replaced
// atomically, or a stream), refused over one of the command's inputs.
Result<void> write_lcov(const hostio::InputRegistry& inputs, const std::string& path,
                        const std::string& text);

}  // namespace tarn::emu
