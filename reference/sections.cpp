// The test's section sequence and reference digests (see sections.h).
#include "reference/sections.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "lib/rand.h"
#include "reference/stream.h"

namespace tarn::reference {
namespace {

// The CPUs this process may run on (fewer than the machine's under taskset
// or a container's CPU set).
unsigned usable_cpus() {
  cpu_set_t set;
  // The fixed-size set can be too small for the machine's CPU mask, in which case the call fails
  // and the thread library's count is used; that may be 0, hence the floor of 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

const std::vector<Section>& test_sections() {
  static const std::vector<Section> sections = [] {
    isaac_context ctx;
    // With flag 1, randinit takes the seed from results, so they must be zeroed before it.
    std::memset(ctx.results, 0, sizeof ctx.results);
    randinit(&ctx, 1);
    std::vector<Section> out(kIterations);
    for (int i = 0; i < kIterations; ++i) {
      out[i].iteration = i;
      // Size must be drawn before offset: swapping the two statements would change every section.
      out[i].size = isaac_next(&ctx) & kSizeMask;
      out[i].offset = isaac_next(&ctx) & kOffsetMask;
    }
    return out;
  }();
  return sections;
}

Digest section_digest(std::uint32_t offset, std::uint32_t size) {
  StreamGenerator gen(offset & ~std::uint32_t{3});
  Md5 md5;
  std::uint8_t chunk[64 * 1024];
  // A size of 150000 takes pieces of 65536, 65536 and 18928 bytes; size 0 skips the loop and gives
  // the digest of no data.
  for (std::uint32_t left = size; left > 0;) {
    const std::uint32_t n = std::min<std::uint32_t>(left, sizeof chunk);
    gen.generate({chunk, n});
    md5.update({chunk, n});
    left -= n;
  }
  return md5.finish();
}

Digest section_digest(std::span<const std::uint8_t> stream, std::uint32_t offset,
                      std::uint32_t size) {
  // Held in 64 bits so that adding size below cannot wrap past the bounds check.
  const std::uint64_t start = offset & ~std::uint32_t{3};
  if (start + size > stream.size())
    throw std::out_of_range("section lies beyond the stream in memory");
  return md5_of(stream.subspan(start, size));
}

std::vector<Digest> section_digests(std::span<const Section> sections, unsigned threads) {
  std::vector<Digest> out(sections.size());
  if (sections.empty()) return out;

  // The furthest section end, with offsets rounded down as section_digest does, so no worker's
  // bounds check can throw.
  std::uint64_t needed = 0;
  for (const Section& s : sections)
    needed = std::max(needed, (s.offset & ~std::uint64_t{3}) + s.size);
  const std::vector<std::uint8_t> stream = make_reference_image(needed);

  if (threads == 0) threads = usable_cpus();
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, sections.size()));
  // Sections differ in size by orders of magnitude: hand them out one by one.
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // Relaxed order suffices: fetch_add gives each k to one worker, so no two write the same
    // out[k].
    for (std::size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < sections.size();)
      out[k] = section_digest(stream, sections[k].offset, sections[k].size);
  };
  std::vector<std::jthread> pool;
  // Counts from 1 because the calling thread is a worker too.
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  // The workers hold references to locals and write into out, so they must finish before it is
  // returned.
  pool.clear();  // joins
  return out;
}

}  // namespace tarn::reference
