/* The device's division helpers (libc/aeabi_uidiv.S), run on an emulated
   big-endian ARM926 core and compared with the host's division: the code is
   taken from the built runtime library as it is, which works because the
   helpers' section needs no relocations (checked). Division by zero gives
   quotient 0 and the numerator as remainder. */
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "tests/image/elf_reader.h"

namespace {

using tarn::test::Elf32be;

constexpr uint64_t kCode = 0x10000, kStack = 0x20000, kReturn = 0x30000;

class Helpers : public testing::Test {
 protected:
  void SetUp() override {
    std::vector<uint8_t> object;
    for (auto& m : tarn::test::read_archive(tarn::test::read_bytes(DORN_DEVICE_LIBC)))
      if (m.name == "aeabi_uidiv.S.obj") object = m.data;
    ASSERT_FALSE(object.empty()) << "division helpers not in the runtime library";
    Elf32be elf(object);
    int text = elf.find_section(".text.__aeabi_uidivmod");
    ASSERT_GE(text, 0);
    ASSERT_FALSE(elf.has_relocations_for(text)) << "the helpers cannot run unlinked";
    for (const auto& s : elf.symbols()) {
      if (s.shndx != static_cast<uint16_t>(text)) continue;
      if (s.name == "__aeabi_uidivmod") uidivmod_ = kCode + s.value;
      if (s.name == "__aeabi_idivmod") idivmod_ = kCode + s.value;
    }
    ASSERT_TRUE((uidivmod_ & 1) && (idivmod_ & 1)) << "helpers missing or not Thumb";
    auto code = elf.content(elf.sections()[static_cast<size_t>(text)]);

    ASSERT_EQ(uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_ARM | UC_MODE_BIG_ENDIAN), &uc_),
              UC_ERR_OK);
    ASSERT_EQ(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_926), UC_ERR_OK);
    for (uint64_t page : {kCode, kStack, kReturn})
      ASSERT_EQ(uc_mem_map(uc_, page, 0x1000, UC_PROT_ALL), UC_ERR_OK);
    ASSERT_EQ(uc_mem_write(uc_, kCode, code.data(), code.size()), UC_ERR_OK);
  }
  void TearDown() override {
    if (uc_ != nullptr) uc_close(uc_);
  }

  // Calls the helper at entry with r0 = a, r1 = b; returns {r0, r1}.
  std::pair<uint32_t, uint32_t> call(uint64_t entry, uint32_t a, uint32_t b) {
    uint32_t sp = kStack + 0x1000, lr = kReturn | 1;
    uc_reg_write(uc_, UC_ARM_REG_R0, &a);
    uc_reg_write(uc_, UC_ARM_REG_R1, &b);
    uc_reg_write(uc_, UC_ARM_REG_SP, &sp);
    uc_reg_write(uc_, UC_ARM_REG_LR, &lr);
    uc_err err = uc_emu_start(uc_, entry, kReturn, 0, 10000);
    uint32_t pc = 0, r0 = 0, r1 = 0;
    uc_reg_read(uc_, UC_ARM_REG_PC, &pc);
    uc_reg_read(uc_, UC_ARM_REG_R0, &r0);
    uc_reg_read(uc_, UC_ARM_REG_R1, &r1);
    EXPECT_EQ(err, UC_ERR_OK);
    EXPECT_EQ(pc, kReturn) << "the helper did not return";
    return {r0, r1};
  }

  // Edge values and a deterministic spread of others.
  static std::vector<uint32_t> values() {
    std::vector<uint32_t> v = {0,          1,          2,       3,          7,          9,
                               10,         11,         100,     0x7FFFFFFF, 0x80000000, 0x80000001,
                               0xFFFFFFFE, 0xFFFFFFFF, 0x10000, 0xFFFF,     123456789};
    uint32_t x = 12345;
    for (int i = 0; i < 40; i++) {
      x = x * 1664525u + 1013904223u;
      v.push_back(x >> (x & 31));  // all magnitudes
    }
    return v;
  }

  uc_engine* uc_ = nullptr;
  uint64_t uidivmod_ = 0, idivmod_ = 0;
};

TEST_F(Helpers, UnsignedMatchesTheHost) {
  for (uint32_t n : values()) {
    for (uint32_t d : values()) {
      auto [q, r] = call(uidivmod_, n, d);
      uint32_t eq = d == 0 ? 0 : n / d, er = d == 0 ? n : n % d;
      ASSERT_EQ(q, eq) << n << " / " << d;
      ASSERT_EQ(r, er) << n << " % " << d;
    }
  }
}

TEST_F(Helpers, SignedMatchesTheHost) {
  for (uint32_t un : values()) {
    for (uint32_t ud : values()) {
      int64_t n = static_cast<int32_t>(un), d = static_cast<int32_t>(ud);
      auto [q, r] = call(idivmod_, un, ud);
      // In 64 bits so that INT_MIN / -1 is defined; it wraps to INT_MIN in 32.
      uint32_t eq = d == 0 ? 0 : static_cast<uint32_t>(n / d),
               er = d == 0 ? un : static_cast<uint32_t>(n % d);
      ASSERT_EQ(q, eq) << n << " / " << d;
      ASSERT_EQ(r, er) << n << " % " << d;
    }
  }
}

}  // namespace
