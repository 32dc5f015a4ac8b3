// The sections the test reads, and the reference digest of a section.
//
// The test draws its sections from its own zero-seeded ISAAC context, two
// draws per iteration: size = first & 0x7FFE0, offset = second & 0x3FFFFFC.
// That context yields the reference stream's words, so section i's size is
// stream word 2i and its offset word 2i + 1.
//
// The reference digest of a section follows the device: the section starts
// at stream byte 4 * floor(offset / 4) and covers `size` bytes. It can be
// computed by regenerating the stream (section_digest(offset, size)) or from a
// stream prefix in memory; section_digests() does many at once, generating the
// prefix they need once and digesting on all cores.
#pragma once

#include <compare>
#include <cstdint>
#include <span>
#include <vector>

#include "reference/digest.h"

namespace tarn::reference {

inline constexpr int kIterations = 10000;
inline constexpr std::uint32_t kSizeMask = 0x7FFE0;
inline constexpr std::uint32_t kOffsetMask = 0x3FFFFFC;

struct Section {
  std::int32_t iteration = 0;
  std::uint32_t size = 0;
  std::uint32_t offset = 0;

  std::uint64_t end() const { return std::uint64_t{offset} + size; }
  friend auto operator<=>(const Section&, const Section&) = default;
};

// The kIterations sections in test order (computed once; thread-safe).
const std::vector<Section>& test_sections();

// Digest of a section by regenerating the stream up to it.
Digest section_digest(std::uint32_t offset, std::uint32_t size);

// Digest of a section from `stream`, which starts at stream byte 0 and must
// hold the section. A section beyond it is a fault of the caller, which sizes
// the stream (no input reaches here): std::out_of_range.
Digest section_digest(std::span<const std::uint8_t> stream, std::uint32_t offset,
                      std::uint32_t size);

// Digests of many sections, result[k] for sections[k]. `threads` 0 means one
// per hardware thread.
std::vector<Digest> section_digests(std::span<const Section> sections, unsigned threads = 0);

}  // namespace tarn::reference
