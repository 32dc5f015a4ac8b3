// The instruction profile of a run: instructions executed per function and
// per call path, from the block events of the core alone.
//
// A shadow call stack follows the blocks: a block at the first instruction of
// another function is a call (a new frame), a block in a function further
// down the stack is a return to it (the frames above are dropped), any other
// block in a new function is a jump that replaces the top frame (a tail call,
// or code outside every symbol). A block at the current function's own entry
// is a call of itself when the block before ended with BL or BLX (the image's
// code tells, call_sites.h), else a loop: a function's calls of itself are
// all counted, and they share its frame, named "f [recursive]", since the
// returns among them cannot be told from the blocks. Paths deeper than
// kMaxDepth frames end in one frame "[deeper]" that takes all below it, so a
// deep chain of calls costs bounded memory and output. Every block's
// instructions go to the frame it runs in, so the counts add up to the
// instructions the core counted.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/emu/block_observer.h"
#include "sim/emu/call_sites.h"
#include "sim/emu/profile_symbols.h"

namespace tarn::emu {

class Profile final : public BlockObserver {
 public:
  static constexpr uint32_t kMaxDepth = 256;

  explicit Profile(FunctionTable table, CallSites call_sites = {});

  void on_block(uint32_t addr, uint32_t instructions, bool thumb) override;

  // One node per distinct call path; node 0 is the root (no function).
  struct Node {
    uint32_t function = 0;
    uint32_t parent = 0;
    uint32_t depth = 0;      // 1 for the root's children
    uint64_t self = 0;       // instructions run in this frame
    uint64_t calls = 0;      // times the path was entered at the function's start
    bool recursive = false;  // the function called itself in this frame
    bool deeper = false;     // the frame that takes everything below kMaxDepth
    std::vector<uint32_t> children;
  };

  struct FunctionCount {
    std::string name;
    uint64_t inclusive = 0;  // in the function and everything it called
    uint64_t exclusive = 0;  // in the function itself
    uint64_t calls = 0;
  };

  const FunctionTable& table() const { return table_; }
  const std::vector<Node>& nodes() const { return nodes_; }
  uint64_t total() const { return total_; }

  // "a;b;c COUNT" lines (exclusive count of the last frame), sorted.
  std::vector<std::string> collapsed() const;
  // Every function that ran, by inclusive count, largest first.
  std::vector<FunctionCount> functions() const;
  // Instructions of the paths through any of the functions named.
  uint64_t inclusive(std::initializer_list<std::string_view> names) const;
  // Times the function named was called.
  uint64_t calls(std::string_view name) const;
  // Node-level inclusive counts (self plus all descendants), index by node.
  std::vector<uint64_t> subtree_counts() const;
  // "a;b;c" for a node.
  std::string path(uint32_t node) const;
  // The name a node's frame shows: its function's, "f [recursive]", "[deeper]".
  std::string frame_name(uint32_t node) const;

 private:
  uint32_t child(uint32_t node, uint32_t function);
  void enter(uint32_t function, bool at_start);

  FunctionTable table_;
  CallSites call_sites_;
  std::vector<Node> nodes_;
  uint32_t current_ = 0;
  uint32_t lo_ = 1, hi_ = 0;  // address range of the current frame's function
  uint64_t total_ = 0;
  uint32_t last_addr_ = 0, last_instructions_ = 0;  // the block before this one
};

}  // namespace tarn::emu
