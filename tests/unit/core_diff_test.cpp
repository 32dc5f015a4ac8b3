// The differential test of the two cores: random blocks of ARMv5TE code
// (core_diff_blocks.h) run on Unicorn and on the JIT from the same
// registers, CPSR and scratch memory, through the Core interface alone, and
// must end alike: the stop, r0-r15, CPSR (Q included), every byte of the
// scratch area, the instruction count, and each SVC passed on the way. A disagreement names the
// block (seed and index), lists its code with the disassembly and the starting state, and shows
// what differs.
//
// Environment, for a campaign on demand:
//   DORN_CORE_DIFF_BLOCKS=N  blocks per state (default 1500)
//   DORN_CORE_DIFF_SEED=S    the seed (default 1)
//   DORN_CORE_DIFF_FIRST=I   the first block's index (default 0), so
//                            DORN_CORE_DIFF_BLOCKS=1 DORN_CORE_DIFF_FIRST=I
//                            replays block I alone
//   DORN_CORE_DIFF_ALL=1     draws from the families of kKnownDisagreements too
//                            (or =NAME,NAME... from those named only)
//   DORN_CORE_DIFF_JIT=MODE  the JIT core's memory path: page_table (default),
//                            ir_memory, or fast_memory (whose unaligned
//                            accesses are the host's, so the unaligned
//                            corners are left out)
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hostio/number.h"
#include "sim/emu/core.h"
#include "sim/emu/disassembler.h"
#include "tests/unit/core_diff_blocks.h"
#include "tests/unit/core_run.h"

namespace tarn::emu {
namespace {

using testing::Block;
using testing::BlockOptions;
using testing::CoreRun;
using testing::kDiffCode;
using testing::kScratch;
using testing::Outcome;
using testing::stop_name;

// Families the cores are known to run differently today, kept out of the
// default run until the core at fault is mended; each says which core is
// wrong and why. DORN_CORE_DIFF_ALL=1 puts them back.
struct KnownDisagreement {
  const char* family;
  const char* reason;
};
// None today.
constexpr std::array<KnownDisagreement, 0> kKnownDisagreements{};

bool known(const std::string& name) {
  if (testing::known_put_back(name)) return false;
  return std::any_of(std::begin(kKnownDisagreements), std::end(kKnownDisagreements),
                     [&](const KnownDisagreement& k) { return name == k.family; });
}

constexpr size_t kReportsShown = 10;
constexpr uint64_t kBlocksPerStart = 500;

std::optional<uint64_t> env_number(const char* name, uint64_t fallback, uint64_t max) {
  const char* text = std::getenv(name);
  if (!text) return fallback;
  auto n = hostio::parse_number(text, max);
  if (!n) {
    ADD_FAILURE() << name << ": " << hostio::number_problem(text, n.error(), max);
    return std::nullopt;
  }
  return *n;
}

std::string describe(const CoreStop& s) {
  return fmt::format("{} at 0x{:08X}{}{}", stop_name(s.kind), s.pc, s.what.empty() ? "" : ": ",
                     s.what);
}

class CoreDiff : public ::testing::Test {
 protected:
  void SetUp() override {
    layout_ = testing::block_layout(image_);
    if (writable_code_) layout_.mappings[0].permissions |= kWrite;
    if (const char* path = std::getenv("DORN_CORE_DIFF_JIT")) jit_path_ = path;
    ASSERT_TRUE(jit_path_ == "page_table" || jit_path_ == "ir_memory" || jit_path_ == "fast_memory")
        << "DORN_CORE_DIFF_JIT: " << jit_path_ << " is not page_table, ir_memory or fast_memory";
    ASSERT_TRUE(start_cores());
  }

  // Fresh cores: the JIT's bookkeeping of translations it has dropped grows
  // with every block, so a long campaign starts it again now and then.
  bool start_cores() {
    unicorn_.core.reset();
    dynarmic_.core.reset();
    auto uc = make_unicorn_core(layout_, unicorn_.host, {});
    CoreOptions options;
    options.exact_faults = exact_;
    options.ir_memory = jit_path_ == "ir_memory";
    options.fast_memory = jit_path_ == "fast_memory";
    auto jit = make_dynarmic_core(layout_, dynarmic_.host, options);
    EXPECT_TRUE(uc) << uc.error().message;
    EXPECT_TRUE(jit) << jit.error().message;
    if (!uc || !jit) return false;
    unicorn_.core = std::move(*uc);
    dynarmic_.core = std::move(*jit);
    unicorn_.through_svc = dynarmic_.through_svc = true;
    return true;
  }

  // Runs the campaign for one state; every disagreement is a failure.
  void campaign(bool thumb) {
    auto blocks = env_number("DORN_CORE_DIFF_BLOCKS", 1500, 100'000'000);
    auto seed = env_number("DORN_CORE_DIFF_SEED", 1, UINT64_MAX);
    auto first = env_number("DORN_CORE_DIFF_FIRST", 0, UINT64_MAX - 100'000'000);
    if (!blocks || !seed || !first) return;
    BlockOptions options;
    options.thumb = thumb;
    options.writable_code = writable_code_;
    for (const auto& k : kKnownDisagreements) {
      if (known(k.family)) options.disabled.insert(k.family);
    }
    if (jit_path_ == "fast_memory") {
      for (const std::string& f : testing::block_families(thumb)) {
        if (f.find(".unaligned_") != std::string::npos) options.disabled.insert(f);
      }
    }
    size_t failed = 0;
    for (uint64_t i = *first; i < *first + *blocks; ++i) {
      if ((i - *first) % kBlocksPerStart == kBlocksPerStart - 1 && !start_cores()) return;
      Block b = testing::make_block(*seed, i, options);
      Outcome u = unicorn_.run(b);
      Outcome d = dynarmic_.run(b);
      std::string diff = differences(b, u, d);
      if (diff.empty()) continue;
      if (++failed <= kReportsShown) ADD_FAILURE() << report(b) << diff;
    }
    EXPECT_EQ(failed, 0u) << "of " << *blocks << (thumb ? " Thumb" : " ARM") << " blocks from seed "
                          << *seed;
  }

  std::string differences(const Block& b, const Outcome& u, const Outcome& d) const {
    std::string out;
    auto both = [&](const std::string& what, const std::string& uv, const std::string& dv) {
      out += fmt::format("  {}: unicorn {}, dynarmic {}\n", what, uv, dv);
    };
    if (u.stop.kind != d.stop.kind || u.stop.pc != d.stop.pc) {
      both("stop", describe(u.stop), describe(d.stop));
    }
    for (unsigned r = 0; r < 16; ++r) {
      if (u.regs[r] != d.regs[r]) {
        both(fmt::format("r{}", r), fmt::format("0x{:08X}", u.regs[r]),
             fmt::format("0x{:08X}", d.regs[r]));
      }
    }
    if (u.cpsr != d.cpsr) {
      both("cpsr", fmt::format("0x{:08X}", u.cpsr), fmt::format("0x{:08X}", d.cpsr));
    }
    size_t shown = 0;
    for (size_t i = 0; i < u.scratch.size(); ++i) {
      if (u.scratch[i] == d.scratch[i]) continue;
      if (++shown > 16) {
        out += "  (more bytes differ)\n";
        break;
      }
      both(fmt::format("byte 0x{:08X} (was {:02X})", kScratch.base + i, b.scratch[i]),
           fmt::format("{:02X}", u.scratch[i]), fmt::format("{:02X}", d.scratch[i]));
    }
    if (u.svcs != d.svcs) {
      auto list = [](const Outcome& o) {
        std::string out;
        for (const auto& [pc, count] : o.svcs) out += fmt::format(" 0x{:08X}@{}", pc, count);
        return out.empty() ? std::string(" none") : out;
      };
      both("SVCs (pc after, count)", list(u), list(d));
    }
    if (u.instructions != d.instructions) {
      both("instructions", std::to_string(u.instructions), std::to_string(d.instructions));
    }
    // Agreeing on anything but the terminator means the block is not what
    // the generator meant (a bad access, an escaped branch).
    if (out.empty() && (u.stop.kind != CoreStop::kUndefined || u.stop.pc != b.end_pc())) {
      out = fmt::format(
          "  both cores stopped with {} instead of at the end (0x{:08X}){}\n", describe(u.stop),
          b.end_pc(),
          u.faults.empty() ? "" : fmt::format(", a fault at 0x{:08X}", u.faults[0].addr));
    }
    return out;
  }

  std::string report(const Block& b) const {
    // The replay keeps DORN_CORE_DIFF_ALL: the families drawn from shape the block.
    const char* all = std::getenv("DORN_CORE_DIFF_ALL");
    std::string out = fmt::format(
        "{} block {} of seed {} disagrees (replay: DORN_CORE_DIFF_SEED={} DORN_CORE_DIFF_FIRST={} "
        "DORN_CORE_DIFF_BLOCKS=1{}{})\n  cpsr 0x{:08X}",
        b.thumb ? "Thumb" : "ARM", b.index, b.seed, b.seed, b.index,
        all ? " DORN_CORE_DIFF_ALL=" : "", all ? all : "", b.cpsr);
    for (unsigned r = 0; r < 16; ++r) {
      out += fmt::format("{}r{} 0x{:08X}", r % 4 ? "  " : "\n  ", r, b.regs[r]);
    }
    out += "\n";
    std::vector<uint8_t> bytes = b.code_bytes();
    uint32_t at = 0;
    for (const auto& e : b.code) {
      std::span<const uint8_t> here(bytes.data() + at, bytes.size() - at);
      // Interworking items hold code of the other state: Thumb halfwords in
      // ARM blocks, ARM words (not BL pairs) in Thumb blocks.
      const bool thumb = b.thumb ? e.bytes == 2 || (e.bits >> 27) == 0b11110 : e.bytes == 2;
      out += fmt::format("  {:08X}: {:0{}X}  {}\n", kDiffCode + at, e.bits, e.bytes * 2,
                         disassembler_.text(here, kDiffCode + at, thumb));
      at += e.bytes;
    }
    return out;
  }

  ElfImage image_;
  MemoryLayout layout_;
  CoreRun unicorn_, dynarmic_;
  bool exact_ = false;  // the JIT core in its exact mode (every bad access at its pc)
  std::string jit_path_ = "page_table";
  bool writable_code_ = false;  // code the blocks may store over (the JIT then runs exact)
  Disassembler disassembler_;
};

TEST_F(CoreDiff, ArmBlocksRunAlike) { campaign(false); }
TEST_F(CoreDiff, ThumbBlocksRunAlike) { campaign(true); }

// The JIT core's exact mode runs blocks another way (each from its
// dispatcher, halting at memory accesses): the same blocks must end alike.
class CoreDiffExact : public CoreDiff {
 protected:
  void SetUp() override {
    exact_ = true;
    CoreDiff::SetUp();
  }
};
TEST_F(CoreDiffExact, ArmBlocksRunAlike) { campaign(false); }
TEST_F(CoreDiffExact, ThumbBlocksRunAlike) { campaign(true); }

// Blocks whose code is writable, with stores over the instruction after
// them among the families.
class CoreDiffWritableCode : public CoreDiff {
 protected:
  void SetUp() override {
    writable_code_ = true;
    CoreDiff::SetUp();
  }
};
TEST_F(CoreDiffWritableCode, ArmBlocksRunAlike) { campaign(false); }
TEST_F(CoreDiffWritableCode, ThumbBlocksRunAlike) { campaign(true); }

// Every known disagreement names a family the generator has, so that none
// outlives a renamed family unnoticed.
TEST(CoreDiffKnown, NameRealFamilies) {
  std::vector<std::string> all = testing::block_families(false);
  std::vector<std::string> thumb = testing::block_families(true);
  all.insert(all.end(), thumb.begin(), thumb.end());
  for (const auto& k : kKnownDisagreements) {
    EXPECT_NE(std::find(all.begin(), all.end(), k.family), all.end()) << k.family;
  }
}

}  // namespace
}  // namespace tarn::emu
