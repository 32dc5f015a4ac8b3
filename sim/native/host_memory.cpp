// Region checks, then plain copies: a guest address is the host address.
// The executable's regions come from dl_iterate_phdr on the main program; the
// RELRO range is cut out of the writable segment it lies in, since the loader
// makes it read-only after relocation.
#include "sim/native/host_memory.h"

#include <elf.h>
#include <fmt/format.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace tarn::native {
namespace {

// Guest addresses are host addresses in the host build (see port.h).
uint8_t* host(uint32_t addr) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(addr));
}

struct PhdrScan {
  std::vector<Region> regions;
  std::optional<Error> failure;
  bool done = false;
};

// Makes [begin, end) read-only by splitting the regions that overlap it.
void cut_read_only(std::vector<Region>& regions, uint64_t begin, uint64_t end) {
  std::vector<Region> out;
  for (const Region& r : regions) {
    if (!r.writable || end <= r.begin || begin >= r.end) {
      out.push_back(r);
      continue;
    }
    const auto lo = static_cast<uint32_t>(std::max<uint64_t>(begin, r.begin));
    const auto hi = static_cast<uint32_t>(std::min<uint64_t>(end, r.end));
    if (r.begin < lo) out.push_back({r.begin, lo, true, r.name});
    out.push_back({lo, hi, false, r.name + " (relro)"});
    if (hi < r.end) out.push_back({hi, r.end, true, r.name});
  }
  regions = std::move(out);
}

int scan_main_program(dl_phdr_info* info, size_t, void* data) {
  auto* scan = static_cast<PhdrScan*>(data);
  if (scan->done) return 1;
  scan->done = true;  // the main program is always reported first
  uint64_t relro_begin = 0, relro_end = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    const uint64_t begin = info->dlpi_addr + ph.p_vaddr;
    const uint64_t end = begin + ph.p_memsz;
    if (ph.p_type == PT_GNU_RELRO) {
      relro_begin = begin;
      relro_end = end;
    }
    if (ph.p_type != PT_LOAD || ph.p_memsz == 0) continue;
    if (end >= (uint64_t{1} << 32)) {
      scan->failure = Error{
          kExitCpuFault,
          fmt::format(
              "the executable's segment at 0x{:x} lies above 4 GiB: link it non-PIE below 4 GiB",
              begin)};
      return 1;
    }
    scan->regions.push_back({static_cast<uint32_t>(begin), static_cast<uint32_t>(end),
                             (ph.p_flags & PF_W) != 0,
                             (ph.p_flags & PF_X) ? "image text" : "image data"});
  }
  if (relro_end > relro_begin) cut_read_only(scan->regions, relro_begin, relro_end);
  return 1;
}

}  // namespace

Result<std::vector<Region>> executable_regions() {
  PhdrScan scan;
  dl_iterate_phdr(scan_main_program, &scan);
  if (scan.failure) return Unexpected(std::move(*scan.failure));
  if (scan.regions.empty()) {
    return fail(kExitCpuFault, "no loaded segment of the executable found");
  }
  return std::move(scan.regions);
}

HostMemory::HostMemory(std::vector<Region> regions, uint32_t kernel_base, uint32_t kernel_size)
    : regions_(std::move(regions)), kernel_base_(kernel_base), kernel_size_(kernel_size) {}

const Region* HostMemory::find(uint32_t addr, uint32_t size) const {
  const uint64_t end = uint64_t{addr} + size;
  for (const Region& r : regions_) {
    if (addr >= r.begin && end <= r.end) return &r;
  }
  return nullptr;
}

bool HostMemory::read_bytes(uint32_t addr, std::span<uint8_t> out) const {
  if (out.size() > UINT32_MAX || find(addr, static_cast<uint32_t>(out.size())) == nullptr)
    return false;
  if (!out.empty()) std::memcpy(out.data(), host(addr), out.size());
  return true;
}

bool HostMemory::write_bytes(uint32_t addr, std::span<const uint8_t> data) {
  if (data.size() > UINT32_MAX) return false;
  const Region* r = find(addr, static_cast<uint32_t>(data.size()));
  if (r == nullptr || !r->writable) return false;
  if (!data.empty()) std::memcpy(host(addr), data.data(), data.size());
  return true;
}

bool HostMemory::read_word(uint32_t addr, uint32_t& out) const {
  if ((addr & 3) != 0 || find(addr, 4) == nullptr) return false;
  std::memcpy(&out, host(addr), 4);
  return true;
}

bool HostMemory::write_word(uint32_t addr, uint32_t value) {
  const Region* r = find(addr, 4);
  if ((addr & 3) != 0 || r == nullptr || !r->writable) return false;
  std::memcpy(host(addr), &value, 4);
  return true;
}

bool HostMemory::read_string(uint32_t addr, uint32_t max, std::string& out) const {
  const Region* r = find(addr, 1);
  if (r == nullptr) return false;
  // The text may not run past its region, nor past max characters.
  const uint64_t limit = std::min<uint64_t>(uint64_t{max} + 1, r->end - addr);
  const void* nul = std::memchr(host(addr), 0, static_cast<size_t>(limit));
  if (nul == nullptr) return false;
  out.assign(reinterpret_cast<const char*>(host(addr)),
             static_cast<const uint8_t*>(nul) - host(addr));
  return true;
}

}  // namespace tarn::native
