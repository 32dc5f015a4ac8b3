// The drive behind "/dev/di": data, disc ID, end of disc, protocol checks.
#include "reference/device_interface.h"
#include "tests/unit/platform_fixture.h"

namespace tarn::platform::testing {
namespace {

// The first 16 bytes of the reference disc, in disc order. Reads at offsets 0 and 8 and the disc
// ID are all compared with them.
constexpr uint8_t kFirstBytes[16] = {0x18, 0x26, 0x00, 0xf3, 0x30, 0x0b, 0x4a, 0x8d,
                                     0x30, 0x1b, 0x66, 0x22, 0xb0, 0x8a, 0xcd, 0x21};

class PlatformDrive : public ::testing::TestWithParam<bool> {};  // big-endian CPU or not

// Runs once for a big-endian and once for a little-endian CPU. The words of a command block depend
// on that order, but disc bytes must arrive the same in both.
TEST_P(PlatformDrive, ReadCopiesTheReferenceDiscInDiscOrder) {
  Device d({}, GetParam());
  ASSERT_TRUE(d.platform) << d.error;
  const int32_t fd = d.start();
  ASSERT_EQ(fd, 0);
  d.block(0x86, 0, 0, 0);
  // The synchronous command answers through its return value and needs no receive. The literal 0
  // is the descriptor asserted above.
  EXPECT_EQ(d.k(TARN_CALL_Ioctl, {0, 0x86, kBlock, 32, 0, 0}), 0);
  // An asynchronous request has three results: 0 when it is accepted, 0 from the receive, and then
  // the drive's own status. An accepted request can still fail in the last one.
  ASSERT_EQ(s32(d.post_disc_id(fd).value), 0);
  ASSERT_EQ(s32(d.receive(0).value), 0);
  EXPECT_EQ(d.status(), reference::kStatusOk);
  EXPECT_TRUE(std::equal(kFirstBytes, kFirstBytes + 16, d.mem.raw(kDiscId)));

  EXPECT_EQ(d.read(fd, 0, 1024), reference::kStatusOk);
  EXPECT_TRUE(std::equal(kFirstBytes, kFirstBytes + 16, d.mem.raw(kBuf)));
  EXPECT_EQ(d.read(fd, 8, 32), reference::kStatusOk);
  // The buffer still held the bytes from offset 0, so a read that copied nothing would fail here:
  // its first byte would be 0x18 and not 0x30.
  EXPECT_TRUE(std::equal(kFirstBytes + 8, kFirstBytes + 16, d.mem.raw(kBuf)));
  // The completion is the address of a reply record in the kernel region.
  EXPECT_GE(d.mem.word(kSlot), FakeGuestMemory::kKernelBase);
  EXPECT_GT(d.platform->now_us(), 0u);
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, PlatformDrive, ::testing::Bool());

TEST(PlatformDisc, ReadsPastTheEndAndWithoutDiscFail) {
  {
    Device d;
    ASSERT_TRUE(d.platform) << d.error;
    const int32_t fd = d.start();
    // The reference disc has 67,633,152 bytes. Its last 32 can be read; asking for 64 from the
    // same offset runs 32 past the end.
    EXPECT_EQ(d.read(fd, 67'633'152 - 32, 32), reference::kStatusOk);
    // A marker pattern, so that a partial transfer would show.
    std::fill(d.mem.raw(kBuf), d.mem.raw(kBuf) + 64, 0xEE);
    EXPECT_EQ(d.read(fd, 67'633'152 - 32, 64), reference::kStatusError);
    EXPECT_EQ(d.mem.raw(kBuf)[0], 0xEE);  // a failed read transfers nothing
  }
  {
    RunOptions o;
    o.faults = {"no-disc"};
    Device d(o);
    ASSERT_TRUE(d.platform) << d.error;
    const int32_t fd = d.start();
    // Without a disc the request is still accepted; the error arrives with its completion.
    ASSERT_EQ(s32(d.post_disc_id(fd).value), 0);
    ASSERT_EQ(s32(d.receive(0).value), 0);
    EXPECT_EQ(d.status(), reference::kStatusError);
    EXPECT_EQ(d.read(fd, 0, 32), reference::kStatusError);
  }
  {
    RunOptions o;
    o.faults = {"short-disc=4096@disc"};
    Device d(o);
    ASSERT_TRUE(d.platform) << d.error;
    const int32_t fd = d.start();
    // 3072 + 1024 = 4096 ends exactly at the shortened end. The next read starts at 3076 and would
    // end at 4100, so it fails.
    EXPECT_EQ(d.read(fd, 4096 - 1024, 1024), reference::kStatusOk);
    EXPECT_EQ(d.read(fd, 4096 - 1020, 1024), reference::kStatusError);
  }
}

// A success forced by the fault plan on a read the disc cannot serve
// transfers nothing (and reads nothing outside the disc).
TEST(PlatformDisc, ForcedSuccessOnAnUnservableReadTransfersNothing) {
  struct Case {
    const char* disc_fault;  // empty: the reference disc
    uint32_t offset;
  };
  // In the last case offset + 1024 is 0x100000000, which is 0 in 32 bits. A 32-bit end check would
  // take that read to be inside the disc.
  for (const Case& c :
       {Case{"no-disc", 0}, Case{"short-disc=4096@disc", 4096}, Case{"", 0xFFFF'FC00}}) {
    RunOptions o;
    o.faults = {"status=1@read:1"};
    if (*c.disc_fault) o.faults.emplace_back(c.disc_fault);
    Device d(o);
    ASSERT_TRUE(d.platform) << d.error;
    const int32_t fd = d.start();
    std::fill(d.mem.raw(kBuf), d.mem.raw(kBuf) + 1024, 0xEE);
    EXPECT_EQ(d.read(fd, c.offset, 1024), reference::kStatusOk) << c.disc_fault;
    EXPECT_TRUE(std::all_of(d.mem.raw(kBuf), d.mem.raw(kBuf) + 1024, [](uint8_t b) {
      return b == 0xEE;
    })) << c.disc_fault;
  }
}

TEST(PlatformDisc, DiscFileIsServed) {
  const std::string path = temp_path("disc.img");
  {
    std::ofstream out(path, std::ios::binary);
    // The cast keeps the low byte of i * 7, so the expected byte can be computed from its offset
    // alone.
    for (int i = 0; i < 2048; ++i) out.put(static_cast<char>(i * 7));
  }
  RunOptions o;
  o.disc_path = path;
  Device d(o);
  ASSERT_TRUE(d.platform) << d.error;
  const int32_t fd = d.start();
  EXPECT_EQ(d.read(fd, 1024, 1024), reference::kStatusOk);
  EXPECT_EQ(d.mem.raw(kBuf)[5], static_cast<uint8_t>((1024 + 5) * 7));
  // 1028 + 1024 = 2052, four bytes past the end of the 2048-byte file.
  EXPECT_EQ(d.read(fd, 1028, 1024), reference::kStatusError);
  std::remove(path.c_str());

  // A missing disc file fails at creation, before there is a device to run.
  o.disc_path = path + ".missing";
  const auto made = Platform::create(o);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().status, kExitNoInput);
  EXPECT_NE(made.error().message.find("--disc"), std::string::npos) << made.error().message;
}

// Each violation, in strict mode, ends the run with a protocol violation.
struct Violation {
  const char* name;
  uint32_t request, in, in_len, out, out_len;
  uint8_t command;
  uint32_t data_address, data_length;
  int reserved_byte;  // index of a reserved byte to set, or -1
};

class PlatformViolation : public ::testing::TestWithParam<Violation> {};

// Sends the same faulty block twice. In strict mode the call answers with stop and the run ends
// with the protocol exit status; in lenient mode the request goes through. The trace must name the
// violation either way.
TEST_P(PlatformViolation, IsFatalWhenStrictAndTracedWhenLenient) {
  const Violation& v = GetParam();
  for (bool lenient : {false, true}) {
    RunOptions o;
    o.lenient = lenient;
    o.trace = "disc";
    o.trace_file = temp_path(std::string("violation.") + v.name);
    Device d(o);
    ASSERT_TRUE(d.platform) << d.error;
    const int32_t fd = d.start();
    // 0 in the table stands for the usual block address. The fields are written by hand because a
    // case may put its block elsewhere.
    const uint32_t in = v.in ? v.in : kBlock;
    d.mem.raw(in)[0] = v.command;
    d.mem.write_word(in + 4, v.data_address);
    d.mem.write_word(in + 8, v.data_length);
    if (v.reserved_byte >= 0) d.mem.raw(in)[v.reserved_byte] = 1;
    const CallResult r = d.call(TARN_CALL_IoctlAsync, {static_cast<uint32_t>(fd), v.request, in,
                                                       v.in_len, v.out, v.out_len, 0, 0});
    if (!lenient) {
      EXPECT_TRUE(r.stop) << v.name;
      EXPECT_EQ(d.platform->end(), RunEnd::kProtocolViolation) << v.name;
      EXPECT_EQ(d.finish({}), kExitProtocol) << v.name;
    } else {
      // The violation changes nothing for the program: the request is accepted, its completion
      // arrives, and the run's exit status stays kExitOk.
      EXPECT_FALSE(r.stop) << v.name;
      EXPECT_EQ(s32(r.value), 0) << v.name;
      ASSERT_EQ(s32(d.receive(0).value), 0) << v.name;
      EXPECT_EQ(d.finish({}), kExitOk) << v.name;
    }
    d.close();
    EXPECT_NE(read_file(o.trace_file).find("disc violation"), std::string::npos) << v.name;
    std::remove(o.trace_file.c_str());
  }
}

// The first eight rows each spoil one thing in a good read, which has request 0xA8, a 32-byte
// block, command 0x71, and the same address and a length of 1024 in both block and call. For
// example, "length_differs" asks for 1000 bytes with a 1024-byte output. Keep to one fault per
// row, so that a row tests the check it is named after.
INSTANTIATE_TEST_SUITE_P(
    Blocks, PlatformViolation,
    ::testing::Values(
        Violation{"wrong_command", 0xA8, 0, 32, kBuf, 1024, 0xA8, kBuf, 1024, -1},
        Violation{"length_differs", 0xA8, 0, 32, kBuf, 1024, 0x71, kBuf, 1000, -1},
        Violation{"address_differs", 0xA8, 0, 32, kBuf, 1024, 0x71, kBuf + 32, 1024, -1},
        Violation{"too_long", 0xA8, 0, 32, kBuf, 2048, 0x71, kBuf, 2048, -1},
        Violation{"reserved_byte", 0xA8, 0, 32, kBuf, 1024, 0x71, kBuf, 1024, 20},
        Violation{"reserved_low_byte", 0xA8, 0, 32, kBuf, 1024, 0x71, kBuf, 1024, 2},
        Violation{"misaligned_block", 0xA8, kBlock + 0x44, 32, kBuf, 1024, 0x71, kBuf, 1024, -1},
        Violation{"in_length", 0xA8, 0, 16, kBuf, 1024, 0x71, kBuf, 1024, -1},
        Violation{"disc_id_out_length", 0x70, 0, 32, kDiscId, 16, 0x70, kDiscId, 0, -1},
        Violation{"unknown_request", 0x12, 0, 32, kBuf, 32, 0x12, kBuf, 32, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// The synchronous command: a strict run stops at a violation; a lenient one
// carries the command out when it still makes sense.
TEST(PlatformDisc, SynchronousCommandChecks) {
  struct Case {
    const char* name;
    uint32_t request, out, out_len;
    int reserved_byte;
    int32_t lenient_result;
  };
  // The first two can still be carried out, so lenient mode answers 0. An asynchronous request
  // given to the synchronous call can't, and answers -4.
  const Case cases[] = {
      {"reserved_byte", 0x86, 0, 0, 17, 0},
      {"output_given", 0x86, kBuf, 32, -1, 0},
      {"async_request", 0xA8, kBuf, 32, -1, -4},
  };
  for (const Case& c : cases) {
    for (bool lenient : {false, true}) {
      RunOptions o;
      o.lenient = lenient;
      Device d(o);
      ASSERT_TRUE(d.platform) << d.error;
      const int32_t fd = d.start();
      d.block(static_cast<uint8_t>(c.request), 0, 0, 0);
      if (c.reserved_byte >= 0) d.mem.raw(kBlock)[c.reserved_byte] = 0x40;
      const CallResult r = d.call(
          TARN_CALL_Ioctl, {static_cast<uint32_t>(fd), c.request, kBlock, 32, c.out, c.out_len});
      EXPECT_EQ(r.stop, !lenient) << c.name;
      if (lenient) {
        EXPECT_EQ(s32(r.value), c.lenient_result) << c.name;
      }
      // Even the refused command leaves a lenient run with kExitOk, as the -4 goes to the program
      // and doesn't end the run.
      EXPECT_EQ(d.finish({}), lenient ? kExitOk : kExitProtocol) << c.name;
    }
  }
}

}  // namespace
}  // namespace tarn::platform::testing
