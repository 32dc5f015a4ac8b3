// See profile.h.
#include "sim/emu/profile.h"

#include <algorithm>

namespace tarn::emu {

// Grows a tree of call paths from the stream of executed blocks and derives the reports from it.
// on_block() charges each block to the node current_, after enter() has moved it if the block lies
// in another function; child() finds or adds the node to move to. Nodes are only appended, so a
// node's index stays valid and a parent always precedes its children. The reports rely on that
// order and on node 0 being the root, which stands for no function.
Profile::Profile(FunctionTable table, CallSites call_sites)
    : table_(std::move(table)), call_sites_(std::move(call_sites)) {
  nodes_.emplace_back();
}

uint32_t Profile::child(uint32_t node, uint32_t function) {
  // The "[deeper]" node acts as its own child, which is what stops the tree from growing below it.
  if (nodes_[node].deeper) return node;
  // A node at depth 256 gets a single child, at depth 257, shared by whatever functions are
  // entered from there.
  const bool deeper = nodes_[node].depth >= kMaxDepth;
  for (uint32_t c : nodes_[node].children) {
    if (deeper ? nodes_[c].deeper : nodes_[c].function == function && !nodes_[c].deeper) return c;
  }
  Node n;
  n.function = deeper ? FunctionTable::kUnknown : function;
  n.deeper = deeper;
  n.parent = node;
  n.depth = nodes_[node].depth + 1;
  nodes_.push_back(std::move(n));
  uint32_t index = static_cast<uint32_t>(nodes_.size() - 1);
  // The parent is reached by index again because push_back may have moved the nodes.
  nodes_[node].children.push_back(index);
  return index;
}

void Profile::enter(uint32_t function, bool at_start) {
  if (at_start && function != FunctionTable::kUnknown) {
    current_ = child(current_, function);
    ++nodes_[current_].calls;
  } else {
    // A return to a caller, else a jump that takes the top frame's place.
    uint32_t n = current_;
    while (n != 0 && nodes_[n].function != function) n = nodes_[n].parent;
    // With the stack a;b;c, a block inside b returns to b, while one inside d, which is not on the
    // stack, gives a;b;d. Neither counts as a call. From "[deeper]", the parent at the depth limit
    // hands back the same "[deeper]" node.
    current_ = n != 0 ? n : child(current_ == 0 ? 0 : nodes_[current_].parent, function);
  }
  // These follow the real function even when current_ is "[deeper]", so its later blocks can still
  // take the fast path.
  lo_ = table_.start(function);
  hi_ = table_.end(function);
}

void Profile::on_block(uint32_t addr, uint32_t instructions, bool /*thumb*/) {
  total_ += instructions;
  // Fast path: a block inside the current frame's function, past its entry.
  if (!(current_ != 0 && addr > lo_ && addr < hi_)) {
    uint32_t f = table_.find(addr);
    bool at_start = f != FunctionTable::kUnknown && addr == table_.start(f);
    if (current_ == 0 || f != nodes_[current_].function) {
      enter(f, at_start);
    } else if (at_start &&
               call_sites_.ends_with_call(last_addr_, last_instructions_, table_.thumb(f))) {
      ++nodes_[current_].calls;  // the function called itself
      nodes_[current_].recursive = true;
    }
  }
  nodes_[current_].self += instructions;
  // Updated last, because the recursion test above needs the previous block, not this one.
  last_addr_ = addr;
  last_instructions_ = instructions;
}

std::string Profile::frame_name(uint32_t node) const {
  const Node& n = nodes_[node];
  if (n.deeper) return "[deeper]";
  const std::string& name = table_.name(n.function);
  return n.recursive ? name + " [recursive]" : name;
}

std::string Profile::path(uint32_t node) const {
  std::vector<uint32_t> chain;
  // The walk stops before the root, so node 0 itself gives an empty path.
  for (uint32_t n = node; n != 0; n = nodes_[n].parent) chain.push_back(n);
  std::string text;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!text.empty()) text += ';';
    text += frame_name(*it);
  }
  return text;
}

std::vector<std::string> Profile::collapsed() const {
  std::vector<std::string> lines;
  for (uint32_t n = 1; n < nodes_.size(); ++n) {
    if (nodes_[n].self) lines.push_back(path(n) + " " + std::to_string(nodes_[n].self));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<uint64_t> Profile::subtree_counts() const {
  std::vector<uint64_t> sum(nodes_.size());
  // Children always come after their parent, so one backward pass suffices.
  for (size_t n = nodes_.size(); n-- > 0;) {
    // If a has 5 of its own and its child b has 3, b is finished first and adds 3 to a, which then
    // passes 8 to the root.
    sum[n] += nodes_[n].self;
    if (n != 0) sum[nodes_[n].parent] += sum[n];
  }
  return sum;
}

std::vector<Profile::FunctionCount> Profile::functions() const {
  // One count per function, and one more for the frames below kMaxDepth.
  const uint32_t deeper = static_cast<uint32_t>(table_.size());
  std::vector<FunctionCount> out(table_.size() + 1);
  std::vector<uint64_t> sum = subtree_counts();
  for (uint32_t n = 1; n < nodes_.size(); ++n) {
    const Node& node = nodes_[n];
    FunctionCount& f = out[node.deeper ? deeper : node.function];
    f.exclusive += node.self;
    f.calls += node.calls;
    // Inclusive: the outermost frame of the function on this path only, so a
    // function that appears twice on a path is not counted twice.
    bool outer = true;
    // For a path a;b;a with own counts 1, 2 and 3, the inner a is skipped here: a gets 6 inclusive
    // from the outer frame and 4 exclusive from both.
    for (uint32_t p = node.parent; p != 0; p = nodes_[p].parent) {
      if (nodes_[p].function == node.function) {
        outer = false;
        break;
      }
    }
    if (outer) f.inclusive += sum[n];
  }
  std::vector<FunctionCount> ran;
  for (uint32_t f = 0; f < out.size(); ++f) {
    if (out[f].inclusive == 0 && out[f].calls == 0) continue;
    out[f].name = f == deeper ? "[deeper]" : table_.name(f);
    ran.push_back(std::move(out[f]));
  }
  // Being stable, the sort leaves functions with equal counts in table order.
  std::stable_sort(ran.begin(), ran.end(), [](const FunctionCount& a, const FunctionCount& b) {
    return a.inclusive > b.inclusive;
  });
  return ran;
}

uint64_t Profile::inclusive(std::initializer_list<std::string_view> names) const {
  std::vector<bool> wanted(table_.size());
  for (std::string_view name : names) {
    if (uint32_t f = table_.by_name(name); f != FunctionTable::kUnknown) wanted[f] = true;
  }
  uint64_t total = 0;
  for (uint32_t n = 1; n < nodes_.size(); ++n) {
    // The walk ends at the first wanted frame, so a node below two of the named functions is added
    // once.
    for (uint32_t p = n; p != 0; p = nodes_[p].parent) {
      if (wanted[nodes_[p].function]) {
        total += nodes_[n].self;
        break;
      }
    }
  }
  return total;
}

uint64_t Profile::calls(std::string_view name) const {
  uint32_t f = table_.by_name(name);
  uint64_t total = 0;
  if (f == FunctionTable::kUnknown) return 0;
  // The root holds function index 0 but is never entered, so its calls stay 0 and add nothing.
  // Calls made below the depth limit belong to "[deeper]" and are not in this total.
  for (const Node& n : nodes_) {
    if (n.function == f) total += n.calls;
  }
  return total;
}

}  // namespace tarn::emu
