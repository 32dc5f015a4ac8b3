// Fuzz target: the emulator's ELF reader on arbitrary bytes.
//
// A refusal must come with a reason; an accepted image must keep the promises
// the emulator relies on when it maps it: segments that fit the 32-bit space,
// stay clear of the reserved regions and of each other, hold no more file
// bytes than memory; an ARM-state entry in the file bytes of an executable
// segment; a start-up stack inside the image.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "common/exit_status.h"
#include "sim/emu/elf_image.h"

namespace {

using tarn::emu::AddressRange;
using tarn::emu::ElfImage;
using tarn::emu::Segment;

void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
  }
}

bool inside(const Segment& s, uint64_t addr, uint64_t len, bool file_bytes) {
  const uint64_t limit = file_bytes ? s.data.size() : s.memsz;
  return addr >= s.vaddr && addr - s.vaddr + len <= limit;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = tarn::emu::parse_elf(std::span<const uint8_t>(data, size));
  if (!parsed) {
    const std::string& error = parsed.error().message;
    require(!error.empty(), "refused without a reason");
    require(error.find('\n') == std::string::npos, "a reason of more than one line");
    require(parsed.error().status == tarn::kExitDataErr, "refused with another status");
    return 0;
  }
  const ElfImage& image = *parsed;
  require(!image.segments.empty(), "accepted without segments");
  uint64_t total = 0;
  for (size_t i = 0; i < image.segments.size(); ++i) {
    const Segment& s = image.segments[i];
    require(s.memsz > 0 && s.data.size() <= s.memsz, "segment sizes");
    require(uint64_t{s.vaddr} + s.memsz <= (uint64_t{1} << 32), "segment past 4 GiB");
    for (const auto& reserved : tarn::emu::kReservedRanges)
      require(!reserved.range.overlaps(s.vaddr, s.memsz), "segment over a reserved region");
    for (size_t j = 0; j < i; ++j) {
      const Segment& o = image.segments[j];
      require(!AddressRange{o.vaddr, o.memsz}.overlaps(s.vaddr, s.memsz), "overlapping segments");
    }
    total += s.memsz;
  }
  require(total <= tarn::emu::kMaxImageBytes, "image too large");
  require((image.entry & 3) == 0, "entry not an aligned ARM address");
  bool entry_ok = false;
  for (const Segment& s : image.segments)
    entry_ok |= s.executable && inside(s, image.entry, 4, true);
  require(entry_ok, "entry outside executable file bytes");
  if (image.init_stack) {
    bool stack_ok = false;
    for (const Segment& s : image.segments)
      stack_ok |= inside(s, image.init_stack->base, image.init_stack->size, false);
    require(image.init_stack->size > 0 && stack_ok, "start-up stack outside the image");
  }
  return 0;
}
