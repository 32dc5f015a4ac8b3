// The emulated core's memory map: the image's pages with the union of their
// segments' permissions, guards for read-only sections on writable pages, the
// fixed device regions, the bus register page and the run's hooks.
#include <fmt/format.h>

#include <map>

#include "sim/emu/emulator.h"

namespace tarn::emu {
namespace {

constexpr uint32_t kPage = 0x1000;

}  // namespace

bool Emulator::map(std::string* error) {
  auto failed = [&](const char* what, uc_err err) {
    *error = fmt::format("{}: {}", what, uc_strerror(err));
    return false;
  };
  uc_err err = uc_open(UC_ARCH_ARM, uc_mode(UC_MODE_ARM | UC_MODE_BIG_ENDIAN), &uc_);
  if (err != UC_ERR_OK) {
    uc_ = nullptr;
    return failed("cannot start the emulator", err);
  }
  if ((err = uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_926)) != UC_ERR_OK) {
    return failed("cannot select the ARM926 core", err);
  }
  memory_ = std::make_unique<UnicornMemory>(uc_);

  // Image pages take the union of the permissions of the segments in them;
  // runs of pages with equal permissions become one mapping.
  std::map<uint32_t, uint32_t> pages;
  for (const Segment& seg : image_.segments) {
    uint32_t perms =
        UC_PROT_READ | (seg.writable ? UC_PROT_WRITE : 0) | (seg.executable ? UC_PROT_EXEC : 0);
    for (uint64_t p = seg.vaddr & ~uint64_t{kPage - 1}; p < uint64_t{seg.vaddr} + seg.memsz;
         p += kPage) {
      pages[uint32_t(p)] |= perms;
    }
  }
  for (auto it = pages.begin(); it != pages.end();) {
    uint32_t base = it->first, perms = it->second;
    uint64_t end = uint64_t{base} + kPage;
    for (++it; it != pages.end() && it->first == end && it->second == perms; ++it) {
      end += kPage;
    }
    if ((err = uc_mem_map(uc_, base, end - base, perms)) != UC_ERR_OK) {
      return failed("cannot map the image", err);
    }
  }
  for (const Segment& seg : image_.segments) {
    if (!seg.data.empty() &&
        (err = uc_mem_write(uc_, seg.vaddr, seg.data.data(), seg.data.size())) != UC_ERR_OK) {
      return failed("cannot load the image", err);
    }
    memory_->add_region({seg.vaddr, seg.memsz}, seg.writable);
  }

  // Read-only sections sharing a writable page with data are guarded by a
  // write hook; on pages of their own the page permission does it.
  uc_hook hook;
  for (const AddressRange& ro : image_.read_only) {
    memory_->add_read_only(ro);
    bool guarded = true;
    for (uint64_t p = ro.base & ~uint64_t{kPage - 1}; p < ro.end(); p += kPage) {
      auto page = pages.find(uint32_t(p));
      if (page != pages.end() && (page->second & UC_PROT_WRITE)) {
        guarded = false;
      }
    }
    if (!guarded &&
        uc_hook_add(uc_, &hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&on_read_only_write),
                    this, ro.base, ro.end() - 1) != UC_ERR_OK) {
      return failed("cannot guard the image's code", UC_ERR_HOOK);
    }
  }

  // The fixed regions.
  struct Fixed {
    AddressRange range;
    bool wanted;
  };
  for (const Fixed& f : {Fixed{kWordOnlyWindow, true}, Fixed{kKernelRegion, true},
                         Fixed{kDefaultStack, !image_.init_stack.has_value()}}) {
    if (!f.wanted) {
      continue;
    }
    if ((err = uc_mem_map(uc_, f.range.base, f.range.size, UC_PROT_READ | UC_PROT_WRITE)) !=
        UC_ERR_OK) {
      return failed("cannot map the device memory", err);
    }
    memory_->add_region(f.range, true);
  }
  if ((err = uc_mmio_map(uc_, kBusPage.base, kBusPage.size, &on_bus_read, this, &on_bus_write,
                         this)) != UC_ERR_OK) {
    return failed("cannot map the bus register page", err);
  }

  // Hooks: none runs per instruction.
  struct HookSpec {
    int type;
    void* callback;
    uint64_t begin, end;
  };
  const HookSpec hooks[] = {
      {UC_HOOK_BLOCK, reinterpret_cast<void*>(&on_block), 1, 0},
      {UC_HOOK_INSN_INVALID, reinterpret_cast<void*>(&on_invalid), 1, 0},
      {UC_HOOK_INTR, reinterpret_cast<void*>(&on_interrupt), 1, 0},
      {UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&on_window_write), kWordOnlyWindow.base,
       kWordOnlyWindow.end() - 1},
      {UC_HOOK_MEM_UNMAPPED | UC_HOOK_MEM_PROT, reinterpret_cast<void*>(&on_bad_access), 1, 0},
  };
  for (const HookSpec& h : hooks) {
    if ((err = uc_hook_add(uc_, &hook, h.type, h.callback, this, h.begin, h.end)) != UC_ERR_OK) {
      return failed("cannot install the emulator's hooks", err);
    }
  }
  return true;
}

}  // namespace tarn::emu
