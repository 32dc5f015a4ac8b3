// The refdisc command and its modules: numbers, mastering (atomicity and its
// failures), verifying dumps, checking logs, and the command line itself.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "hostio/command_context.h"
#include "hostio/message.h"
#include "hostio/signals.h"
#include "reference/log_synth.h"
#include "reference/sections.h"
#include "reference/stream.h"
#include "tests/support/files.h"
#include "tests/support/scratch_dir.h"
#include "tools/refdisc/check.h"
#include "tools/refdisc/master.h"
#include "tools/refdisc/render.h"
#include "tools/refdisc/terminal_text.h"
#include "tools/refdisc/verify.h"

namespace tarn::refdisc {
namespace {

namespace fs = std::filesystem;
using reference::Digest;
using reference::kBytesNeeded;
using reference::kDiscImageSize;
using reference::kIterations;
using reference::LineKind;

// A fresh directory per test, removed afterwards.
class TempDir : public tarn::test::ScratchDir {
 public:
  TempDir() : ScratchDir("refdisc_test") {}

  // The command a test runs on this folder's files: the files it reads are
  // its inputs and no later test's (a freed inode may come back as another
  // test's output).
  tarn::hostio::CommandContext command;
};

// Names the folder itself, for the cases that hand the command a directory where it wants a file.
const std::string& dir_path(const TempDir& d) { return d.path(); }

using tarn::test::read_file;
using tarn::test::write_file;

// The failure of r; status 0 and no message when it succeeded.
template <class T>
Error failure_of(const Result<T>& r) {
  // Callers can stream or compare the failure without first asking whether there is one, because
  // error() is read only when r holds no value.
  return r ? Error{kExitOk, ""} : r.error();
}

// The result of a text report as JSON names it: "result: NOT A LOG, ..." is
// not-a-log.
std::string result_word(const std::string& text) {
  // The last match is taken, so a log line quoted earlier in the report that happens to contain
  // the same word cannot be mistaken for the verdict.
  const auto at = text.rfind("result: ");
  // Equal to no result name, so a report without a verdict fails the comparison and says why.
  if (at == std::string::npos) return "(no result line)";
  // The word starts 8 characters on, past "result: ", and ends at the first comma, bracket or line
  // end. "result: PASS WITH DRIVE ERRORS (allowed), ..." gives "PASS WITH DRIVE ERRORS " with a
  // trailing space, which has to go before spaces turn into hyphens.
  std::string word = text.substr(at + 8, text.find_first_of(",(\n", at) - at - 8);
  while (!word.empty() && word.back() == ' ') word.pop_back();
  // "PASS WITH DRIVE ERRORS" becomes pass-with-drive-errors, the spelling of the JSON field.
  for (char& ch : word) ch = ch == ' ' ? '-' : static_cast<char>(std::tolower(ch));
  return word;
}

// --- verify ---------------------------------------------------------------

// Feeds `data` to a verifier in uneven pieces.
VerifyReport verify_bytes(const std::vector<std::uint8_t>& data) {
  Verifier v;
  std::size_t at = 0;
  // The pieces grow as 1, 1003, 4009, 13027, 40081 and so on, so they start at offsets 0, 1, 1004,
  // 5013, 18040 and 58121. Past the first, none of these is a sector boundary, which makes the
  // verifier carry its sector and stream position from one feed to the next.
  for (std::size_t piece = 1; at < data.size(); piece = piece * 3 + 1000) {
    // The last piece is cut to what is left, so the span stays inside data.
    const std::size_t n = std::min(piece, data.size() - at);
    v.feed({data.data() + at, n});
    at += n;
  }
  return v.report();
}

TEST(Verifier, DifferencesAndSectorRanges) {
  // Forty whole sectors and 100 bytes of a forty-first, so that sector 40 is a partial one.
  const std::vector<std::uint8_t> good = reference::make_reference_image(40 * kSectorSize + 100);
  struct Case {
    const char* name;
    // The offsets in one case must differ from each other: flipping the same byte twice would
    // restore it, and the count of differing bytes is expected to equal the length of this list.
    std::vector<std::uint64_t> flipped;  // byte offsets whose lowest bit is flipped
    // Offset of the earliest flipped byte, which the report must give as its first difference.
    std::uint64_t first;
    // Sector ranges with both ends included, in ascending order.
    std::vector<SectorRange> ranges;
  };
  // In the second case the flips hit the last byte of sector 7, the first of 8 and the second of
  // 9, so three neighbouring sectors become the one range 7 to 9, while sector 20 stands apart. In
  // the third, offset 40 * 2048 + 99 is the very last byte and lies in the partial sector 40.
  const Case cases[] = {
      {"one bit", {3 * kSectorSize + 5}, 3 * kSectorSize + 5, {{3, 3}}},
      {"adjacent sectors merge",
       {7 * kSectorSize + 2047, 8 * kSectorSize, 9 * kSectorSize + 1, 20 * kSectorSize},
       7 * kSectorSize + 2047,
       {{7, 9}, {20, 20}}},
      {"first and last byte", {0, 40 * kSectorSize + 99}, 0, {{0, 0}, {40, 40}}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> data = good;
    for (std::uint64_t o : c.flipped) data[o] ^= 1;
    const VerifyReport r = verify_bytes(data);
    EXPECT_EQ(r.size, data.size()) << c.name;
    EXPECT_EQ(r.differing_bytes, c.flipped.size()) << c.name;
    ASSERT_TRUE(r.first_difference) << c.name;
    EXPECT_EQ(r.first_difference->offset, c.first) << c.name;
    EXPECT_EQ(r.first_difference->expected, good[c.first]) << c.name;
    // The lowest bit was flipped, so the byte found is the expected one with that bit inverted.
    EXPECT_EQ(r.first_difference->found, good[c.first] ^ 1) << c.name;
    EXPECT_EQ(r.ranges, c.ranges) << c.name;
    std::uint64_t sectors = 0;
    // Both ends count, hence the + 1: ranges 7-9 and 20-20 make 3 + 1 = 4 sectors.
    for (const SectorRange& s : c.ranges) sectors += s.last - s.first + 1;
    EXPECT_EQ(r.differing_sectors, sectors) << c.name;
    // The data is 82,020 bytes, far less than the test needs, so the report is short as well as
    // different; the two findings do not exclude each other.
    EXPECT_TRUE(r.short_dump()) << c.name;
  }
  // The same short data undamaged: bytes that are absent are not counted as differing.
  const VerifyReport clean = verify_bytes(good);
  EXPECT_EQ(clean.differing_bytes, 0u);
  EXPECT_FALSE(clean.first_difference);
}

// One mastered image per test binary: mastering and verifying the full size
// are exercised once, the variants copy it.
class FullImage : public ::testing::Test {
 protected:
  // Runs once before the suite's first test. The folder is held by a static pointer because the
  // tests, each with its own fixture object, share the one image in it.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const auto r = master_image(dir_->command, {.out = image().string()});
    ASSERT_TRUE(r) << failure_of(r).message;
  }
  // Deleting the folder object removes the mastered image from the disk, so this has to wait until
  // the suite's last test is done.
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // Dereferences dir_, so it may be called only between the suite's set-up and tear-down.
  static fs::path image() { return *dir_ / "disc.img"; }
  static TempDir* dir_;
};
TempDir* FullImage::dir_ = nullptr;

TEST_F(FullImage, MasteredImageIsTheStreamAndVerifies) {
  // Fatal on purpose: the comparison below reads as many bytes from the file's contents as the
  // reference has, and would run past the end of a shorter file.
  ASSERT_EQ(fs::file_size(image()), kDiscImageSize);
  const std::string bytes = read_file(image());
  const std::vector<std::uint8_t> want = reference::make_reference_image();
  EXPECT_TRUE(
      std::equal(want.begin(), want.end(), reinterpret_cast<const std::uint8_t*>(bytes.data())));
  // umask can be read only by setting it, so it is set to 0 and put straight back. It belongs to
  // the whole process, so no file should be created in between.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // The finished image has the permissions of an ordinary new file: with a mask of 022 that is
  // 0644.
  EXPECT_EQ(static_cast<mode_t>(fs::status(image()).permissions()), 0666 & ~mask);
  const auto v = verify_file(dir_->command, image().string(), false);
  ASSERT_TRUE(v) << failure_of(v).message;
  EXPECT_EQ(v->status(), 0);
}

// Each copy of the image, its verdict, and the text and JSON saying the same.
TEST_F(FullImage, DamagedCopies) {
  // Read once and copied for each case, so that damage done for one case does not reach the next.
  const std::string good = read_file(image());
  TempDir dir;
  // Marks "no such damage". Zero would not do, since byte 0 and sector 0 are valid places to
  // damage.
  constexpr std::uint64_t kNone = UINT64_MAX;
  struct Case {
    const char* name;
    std::uint64_t size;          // copy length; past the image, zeros as a real dump has
    std::uint64_t flip = kNone;  // byte whose bit 7 is flipped
    // Number of a sector to overwrite with zeros.
    std::uint64_t zero_sector = kNone;
    // Compares against the length of the full disc image instead of just the bytes the test reads;
    // this moves the border between damage that counts and damage that is merely noted.
    bool whole_image = false;
    const char* result;
    std::vector<SectorRange> ranges = {};
    // Differing bytes expected beyond the compared length. They are reported but leave the verdict
    // alone.
    std::uint64_t past_differing = 0;
  };
  // Zeros past the image differ from the stream where its bytes are not zero.
  const std::vector<std::uint8_t> longer = reference::make_reference_image(kDiscImageSize + 4096);
  // Appended zeros agree with the stream wherever the stream itself holds a zero, so the expected
  // count is the number of non-zero bytes among the 4096 that would follow the image, not 4096.
  const auto zeros_differ = static_cast<std::uint64_t>(
      std::count_if(longer.begin() + kDiscImageSize, longer.end(), [](auto b) { return b != 0; }));
  // The needed length, 67,633,116 bytes, is no multiple of 2048: sector 33023 starts at 67,631,104
  // and the test reads 2012 bytes of it. That is why a flip at the last needed byte and one 3
  // bytes past the end both fall in sector 33023, yet only the first changes the verdict by
  // default. Likewise 40,000,001 / 2048 gives sector 19531. A dump both short and damaged is
  // reported as differing.
  const Case cases[] = {
      {.name = "exactly what the test needs", .size = kBytesNeeded, .result = "match"},
      {.name = "the whole image", .size = kDiscImageSize, .result = "match"},
      {.name = "4 KiB of zeros appended",
       .size = kDiscImageSize + 4096,
       .result = "match",
       .past_differing = zeros_differ},
      {.name = "differs only past the test's bytes",
       .size = kDiscImageSize,
       .flip = kBytesNeeded + 3,
       .result = "match",
       .past_differing = 1},
      {.name = "the same, the whole image compared",
       .size = kDiscImageSize,
       .flip = kBytesNeeded + 3,
       .whole_image = true,
       .result = "differs",
       .ranges = {{33023, 33023}}},
      {.name = "the whole image compared, zeros appended",
       .size = kDiscImageSize + 4096,
       .whole_image = true,
       .result = "match",
       .past_differing = zeros_differ},
      {.name = "the last byte the test reads",
       .size = kDiscImageSize,
       .flip = kBytesNeeded - 1,
       .result = "differs",
       .ranges = {{33023, 33023}}},
      {.name = "one flipped bit",
       .size = kDiscImageSize,
       .flip = 40'000'001,
       .result = "differs",
       .ranges = {{19531, 19531}}},
      {.name = "a zeroed sector",
       .size = kDiscImageSize,
       .zero_sector = 5000,
       .result = "differs",
       .ranges = {{5000, 5000}}},
      {.name = "truncated end", .size = kBytesNeeded - 1, .result = "short"},
      {.name = "truncated and damaged",
       .size = kBytesNeeded - 1,
       .flip = 7,
       .result = "differs",
       .ranges = {{0, 0}}},
      {.name = "what the test reads, the whole image compared",
       .size = kBytesNeeded,
       .whole_image = true,
       .result = "short"},
  };
  for (const Case& c : cases) {
    // substr stops at the end of the image when a case asks for more; the resize below then
    // supplies the zeros.
    std::string copy = good.substr(0, c.size);
    copy.resize(c.size, '\0');
    if (c.flip != kNone) copy[c.flip] = static_cast<char>(copy[c.flip] ^ 0x80);
    if (c.zero_sector != kNone)
      std::fill_n(copy.data() + c.zero_sector * kSectorSize, kSectorSize, '\0');
    const fs::path p = dir / "copy.img";
    write_file(p, copy);
    // Everything expected below depends on this length: a shorter file is short, a flip beyond it
    // is not a difference, and bytes beyond it are counted as past.
    const std::uint64_t compared = c.whole_image ? kDiscImageSize : kBytesNeeded;
    const auto v = verify_file(dir.command, p.string(), false, compared);
    ASSERT_TRUE(v) << c.name << ": " << failure_of(v).message;
    // A match is the one verdict that exits with 0; a short dump and a differing one both give 1.
    const bool match = std::string(c.result) == "match";
    EXPECT_EQ(result_name(v->result()), c.result) << c.name;
    EXPECT_EQ(v->status(), match ? 0 : 1) << c.name;
    EXPECT_EQ(v->size, c.size) << c.name;
    EXPECT_EQ(v->short_dump(), c.size < compared) << c.name;
    EXPECT_EQ(v->ranges, c.ranges) << c.name;
    // The subtraction is guarded because the sizes are unsigned and a short dump would wrap round
    // to a huge number.
    EXPECT_EQ(v->past_bytes(), c.size > compared ? c.size - compared : 0) << c.name;
    EXPECT_EQ(v->past_differing_bytes, c.past_differing) << c.name;
    // A flip past the compared length must not show up as the first difference, so its offset is
    // checked only when it lies inside.
    if (c.flip != kNone && c.flip < compared) {
      ASSERT_TRUE(v->first_difference) << c.name;
      EXPECT_EQ(v->first_difference->offset, c.flip);
      EXPECT_EQ(v->first_difference->expected ^ 0x80, v->first_difference->found);
    }
    const nlohmann::json j = verify_json("copy.img", *v);
    EXPECT_EQ(j["result"], c.result) << c.name;
    EXPECT_EQ(j["passed"], match) << c.name;
    EXPECT_EQ(j["past"]["bytes"], v->past_bytes()) << c.name;
    const std::string text = verify_text("copy.img", *v);
    // The text is reduced to the JSON's word, so the two reports cannot drift apart in their
    // verdict.
    EXPECT_EQ(result_word(text), c.result) << c.name << ": " << text;
    // One differing byte, sector, range is said in the singular.
    static const std::regex plural(R"((^|[^0-9])1 (differing bytes|sectors|ranges|more bytes))");
    // The pattern wants a non-digit or the start before the 1, so that "11 sectors" passes and "1
    // sectors" is caught.
    EXPECT_FALSE(std::regex_search(text, plural)) << c.name << ": " << text;
  }
}

// --- master -------------------------------------------------------------

TEST(Master, RefusalsAndFailuresLeaveNoFile) {
  TempDir dir;
  const fs::path out = dir / "disc.img";
  // Serves below as a parent that is not a directory. It is also the one entry the folder may
  // still hold at the end.
  write_file(dir / "plain", "x");

  // Too small: a usage error naming the minimum, nothing written.
  Error e = failure_of(master_image(dir.command, {.out = out.string(), .size = kBytesNeeded - 4}));
  EXPECT_EQ(e.status, 64);
  EXPECT_NE(e.message.find(std::to_string(kBytesNeeded)), std::string::npos) << e.message;

  // A path below a regular file cannot be created.
  e = failure_of(master_image(dir.command, {.out = (dir / "plain" / "disc.img").string()}));
  EXPECT_EQ(e.status, 73);
  EXPECT_NE(e.message.find("Not a directory"), std::string::npos) << e.message;

  // The disc fills up part-way: an I/O error, and the temporary file is gone.
  std::uint64_t written = 0;
  // Stands in for the write call. It passes data through until 10,000,000 bytes have been handed
  // over and then fails as a full device does, with -1 and errno set. The count is tested before
  // each write, so the file may exceed that figure by part of one chunk before the failure comes.
  const WriteFn full = [&written](int fd, const void* p, size_t n) -> ssize_t {
    if (written >= 10'000'000) {
      errno = ENOSPC;
      return -1;
    }
    written += n;
    return ::write(fd, p, n);
  };
  e = failure_of(master_image(dir.command, {.out = out.string()}, full));
  EXPECT_EQ(e.status, 74);
  EXPECT_NE(e.message.find("No space left on device"), std::string::npos) << e.message;
  // Checked after the three failures together: neither the image nor a temporary file is left from
  // any of them.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"plain"});
}

// Interrupted part-way (Ctrl-C): the process dies of the signal and the
// temporary file goes with it.
TEST(Master, InterruptLeavesNoFile) {
  TempDir dir;
  const fs::path out = dir / "disc.img";
  // The signal has to end a whole process, so the mastering runs in a child and the parent looks
  // on. The child ends by the signal or by _exit, neither of which runs C++ destructors, so it
  // does not remove the folder the parent still has to inspect.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    tarn::hostio::install_fatal_handlers();  // as refdisc's main does
    // Writes the first chunk, then hangs as a slow device would.
    const WriteFn stall = [](int fd, const void* p, size_t n) -> ssize_t {
      // The flag is static because a lambda without captures has no state of its own. The first
      // call writes and returns; the second blocks in pause, which leaves a partly written file
      // for the signal to find.
      static bool once = false;
      if (once) ::pause();
      once = true;
      return ::write(fd, p, n);
    };
    (void)master_image(dir.command, {.out = out.string()}, stall);
    ::_exit(0);
  }
  // Wait until the first chunk is in the temporary file, then interrupt.
  auto started = [&dir] {
    // Any file with contents will do, as the data goes to a temporary file whose name the test
    // does not know.
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (fs::file_size(e.path()) > 0) return true;
    return false;
  };
  // Polls every 10 ms for at most 500 rounds, about 5 seconds, so a child that does not get going
  // fails the test instead of hanging it.
  for (int i = 0; i < 500 && !started(); ++i) ::usleep(10'000);
  ASSERT_TRUE(started());
  ::kill(child, SIGINT);
  int status = 0;
  // Once the child has been reaped its clean-up is over, so the folder can be examined without a
  // race.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Dying of SIGINT, rather than exiting with a code, is how a calling shell learns that the
  // command was interrupted.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_TRUE(dir.entries().empty());
}

TEST(Master, ReplacesOnlyWithForce) {
  TempDir dir;
  const fs::path out = dir / "disc.img";
  write_file(out, "old");
  const Error e =
      failure_of(master_image(dir.command, {.out = out.string(), .size = kBytesNeeded}));
  EXPECT_EQ(e.status, 73);
  EXPECT_NE(e.message.find("--force"), std::string::npos) << e.message;
  // The refusal comes before the existing file is touched.
  EXPECT_EQ(read_file(out), "old");

  // The size is exactly the minimum, so this also shows that the lower bound itself is accepted.
  const auto r = master_image(
      dir.command, {.out = out.string(), .size = kBytesNeeded, .force = true, .sync = true});
  EXPECT_TRUE(r) << failure_of(r).message;
  EXPECT_EQ(fs::file_size(out), kBytesNeeded);
  // The new image took the old file's name and no temporary file stays beside it.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"disc.img"});
}

// --- check --------------------------------------------------------------

// Cheap stand-in digests, so logs of every length can be checked quickly;
// the real digests are used in CheckLog.RealDigests.
std::vector<Digest> fake_digests(std::span<const reference::Section> sections) {
  // A section's digest here is the MD5 of just its size and offset, 8 bytes instead of up to
  // hundreds of kilobytes of stream. Different sections still get different digests, so a wrong
  // size or offset in a log shows up as it would with real ones.
  std::vector<Digest> out;
  for (const reference::Section& s : sections) {
    const std::uint32_t words[2] = {s.size, s.offset};
    // The words are hashed in the machine's own byte order. That does no harm, because the log and
    // the checker get their digests from this same function.
    out.push_back(reference::md5_of({reinterpret_cast<const std::uint8_t*>(words), sizeof words}));
  }
  return out;
}

const std::vector<Digest>& all_fake_digests() {
  // Computed on first use and kept, since the digests of all 10,000 sections are needed for every
  // log made here.
  static const std::vector<Digest> d = fake_digests(reference::test_sections());
  return d;
}

std::string fake_log(const reference::SynthOptions& o) {
  return reference::synthesize_log(o, all_fake_digests());
}

CheckReport check(const std::string& text) { return check_log(text, fake_digests); }

// Changes the first occurrence only, so `from` must be unique or come first where it is meant. If
// it is absent the test is marked as failed and the text comes back unchanged.
std::string replace_once(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The whole line, end included, taken from the known section table: for 1 it is "Iteration 1:
// Reading 222752 bytes from offset 9096480". That makes it fit both for finding an iteration and
// for inserting lines behind it. i must lie in 0 to 9999, as the index is not checked.
std::string iteration_line(int i) {
  const auto& s = reference::test_sections()[i];
  return "Iteration " + std::to_string(i) + ": Reading " + std::to_string(s.size) +
         " bytes from offset " + std::to_string(s.offset) + "\n";
}

// The log's first four lines. The line about opening the drive is the fifth, and the cases add it
// or an error in its place.
const char* kStart =
    "Stress tests starting in 10 seconds\n(doSleep) Sleeping for 10 seconds.\n(doSleep) Done "
    "sleeping.\n"
    "*** Enabling AHB IO MEM ***\n";

// 1-based number of the first line that begins with `start`.
std::size_t line_of(const std::string& text, const std::string& start) {
  // Steps from line start to line start and counts as it goes.
  std::size_t line = 1;
  for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1, ++line) {
    if (text.compare(at, start.size(), start) == 0) return line;
    // Without this stop a last line lacking its line end would make find return npos, and npos + 1
    // is 0, so the search would begin again at the top and never end.
    if (text.find('\n', at) == std::string::npos) break;
  }
  // The 0 returned here also means "genuine" in the cases below, so the failure is recorded at
  // once rather than left to them.
  ADD_FAILURE() << "no line begins with " << start;
  return 0;
}

// The "result:" line of the text report.
std::string result_line(const CheckReport& r) {
  // If there is no result line the whole report is returned, so that the failed comparison shows
  // what was printed instead.
  const std::string text = check_text("log", r);
  const auto at = text.rfind("result: ");
  return at == std::string::npos ? text : text.substr(at, text.find('\n', at) - at);
}

std::string pause_lines() {
  return "(doSleep) Sleeping for 2 seconds.\n(doSleep) Done sleeping.\n";
}

// Each case is a log the program can or cannot print, with its exact verdict.
TEST(CheckLog, TheProgramsGrammar) {
  const std::string full = fake_log({});
  const std::size_t full_lines =
      static_cast<std::size_t>(std::count(full.begin(), full.end(), '\n'));
  const auto& fake = all_fake_digests();
  const std::string disk7 = "Disk MD5 Sum: " + reference::to_hex(fake[7]) + "\n";
  const std::string rand7 = "Rand MD5 Sum: " + reference::to_hex(fake[7]) + "\n";
  const std::string rand3 = "Rand MD5 Sum: " + reference::to_hex(fake[3]);
  // Must be wrong whatever digest 3 is: zeros serve, unless the digest were itself all zeros, when
  // ones are used.
  const std::string wrong_digest =
      "Rand MD5 Sum: " + std::string(32, fake[3] == Digest{} ? '1' : '0');
  std::string bad5 = reference::to_hex(fake[5]);
  // Changes the first hex digit to a different one, which leaves a well-formed digest that is
  // wrong.
  bad5[0] = bad5[0] == '0' ? '1' : '0';
  // An iteration read in a single chunk: it has room for one read error only.
  int single = 0;
  while (reference::test_sections()[single].size > 1024) ++single;
  auto after = [](int i) { return iteration_line(i); };
  // Puts the lines directly behind the heading of iteration i, which is where the program reports
  // read trouble.
  auto with = [&](int i, const std::string& lines) {
    return replace_once(full, after(i), after(i) + lines);
  };
  const std::string open = "(DVDLowInit) TARN_Open succeeded\n";
  // The pause after iteration i fails to create its timer.
  auto timer_error_after = [&](int i) {
    // The pause is searched for from iteration i onward, since the same two lines follow the other
    // iterations too. Both give way to a single error line, because a sleep without a timer
    // neither starts nor finishes.
    std::string log = full;
    const std::size_t at = log.find(pause_lines(), log.find(after(i)));
    return log.replace(at, pause_lines().size(), "(doSleep) Error: can't create timer (-4)\n");
  };
  // The synthesised failure prints a disc digest whose first byte is inverted. Putting the right
  // digest back gives a log that says the strings differ beneath two equal digests. The program's
  // line order is intact, so the log stays genuine but fails.
  const std::string differ0 = replace_once(fake_log({.matched = 0, .failing = true}),
                                           "Disk MD5 Sum: " + reference::to_hex([&] {
                                             Digest d = fake[0];
                                             d[0] ^= 0xFF;
                                             return d;
                                           }()),
                                           "Disk MD5 Sum: " + reference::to_hex(fake[0]));

  const char* kPass = "result: PASS, a complete passing run";
  const char* kFail = "result: FAIL";
  const char* kIncomplete = "result: INCOMPLETE, the log ends before the run does";
  const std::string kNotGenuine = "result: NOT GENUINE";  // the line follows
  struct Case {
    const char* name;
    std::string log;
    // 0 for a pass, 1 for a genuine log of a run that did not pass cleanly, 65 for text the
    // program could not have printed.
    int status;
    // The complete result line, or kNotGenuine, to which the loop adds the line number.
    std::string result;
    std::size_t violation_line = 0;  // 0: the log is genuine
    std::string expected = {};       // part of what the report says belongs at that line
  };
  // A violation is reported at the first line that cannot stand where it does. Swapped digests
  // fail at the place of the Disk line, where Rand now appears; a log appended to itself fails one
  // line past the end of the first. An iteration read in a single chunk may have one error, so the
  // second, two lines below its heading, is the violation. Lines the checker does not know, such
  // as "kernel: tick", are strays and do no harm, whereas known lines out of place do.
  const Case cases[] = {
      {"complete passing run", full, 0, kPass},
      {"passing run, CRLF", fake_log({.crlf = true}), 0, kPass},
      {"the thread end returned", full + "exit(0) called\n", 0, kPass},
      {"stray lines anywhere",
       "boot\n" + replace_once(full, after(9), "kernel: tick\n" + after(9)) + "bye", 0, kPass},
      // Drive errors in a run that passed.
      {"read error", with(5, "ERROR - Read command had an error\n"), 1,
       "result: PASS WITH DRIVE ERRORS, 1 drive error: read error at iteration 5"},
      {"read timed out and read error",
       replace_once(
           with(3, "ERROR - Read command timed out\n"), after(8),
           after(8) + "ERROR - Read command timed out\nERROR - Read command had an error\n"),
       1,
       "result: PASS WITH DRIVE ERRORS, 3 drive errors: read timed out at iterations 3, 8; read "
       "error at iteration 8"},
      {"receive error", with(2, "Receive error on replyQueue\n"), 1,
       "result: PASS WITH DRIVE ERRORS, 1 drive error: receive error at iteration 2"},
      {"timer error in a pause", timer_error_after(9), 1,
       "result: PASS WITH DRIVE ERRORS, 1 timer error: timer error at iteration 9"},
      // Lines the program cannot print where they stand.
      {"offset warning for an aligned offset", with(4, "Error: disk offset is not word aligned\n"),
       65, kNotGenuine, line_of(full, after(4)) + 1, "read error or warning of iteration 4"},
      {"disc-ID error in the stress phase", with(6, "ERROR - Command timed out\n"), 65, kNotGenuine,
       line_of(full, after(6)) + 1, "Running RNG forward."},
      {"more read errors than chunks",
       with(single, "ERROR - Read command had an error\nERROR - Read command had an error\n"), 65,
       kNotGenuine, line_of(full, after(single)) + 2, "Running RNG forward."},
      {"exit(1) after PASSED", full + "exit(1) called\n", 65, kNotGenuine, full_lines + 1,
       "exit(0) called"},
      {"no open line", replace_once(full, open, ""), 65, kNotGenuine, 5, "TARN_Open succeeded"},
      {"Disk and Rand swapped", replace_once(full, disk7 + rand7, rand7 + disk7), 65, kNotGenuine,
       line_of(full, disk7), "Disk MD5 Sum"},
      {"leading zeros", replace_once(full, "Iteration 42:", "Iteration 0042:"), 65, kNotGenuine,
       line_of(full, after(42)), "\"Iteration 42: Reading"},
      {"log concatenated with itself", full + full, 65, kNotGenuine, full_lines + 1,
       "no more lines of the test"},
      {"skipped iteration", replace_once(fake_log({.matched = 4}), iteration_line(2), ""), 65,
       kNotGenuine, line_of(full, after(2)), "the line of iteration 2"},
      {"PASSED too early", fake_log({.matched = 10}), 65, kNotGenuine, line_of(full, after(10)),
       "the line of iteration 10"},
      {"a pause of 3 seconds", replace_once(full, "Sleeping for 2", "Sleeping for 3"), 65,
       kNotGenuine, 12, "Sleeping for 2 seconds"},
      {"iteration beyond the last",
       replace_once(full, "(dvd_main)",
                    "Iteration 10000: Reading 32 bytes from offset 0\n(dvd_main)"),
       65, kNotGenuine, full_lines, "no iteration 10000, its last is 9999"},
      // Genuine logs of runs that did not pass.
      {"fails at iteration 7", fake_log({.matched = 7, .failing = true}), 1, kFail},
      {"truncated mid-iteration",
       fake_log({.matched = 100, .verdict = false}) + iteration_line(100) +
           "Running RNG forward.\n",
       1, kIncomplete},
      {"truncated without line end",
       fake_log({.matched = 2, .verdict = false}) + "Iteration 2: Readi", 1, kIncomplete},
      {"tampered reference digest", replace_once(full, rand3, wrong_digest), 1, kFail},
      {"wrong disc digest, yet matched",
       replace_once(full, "Disk MD5 Sum: " + reference::to_hex(fake[5]), "Disk MD5 Sum: " + bad5),
       1, kFail},
      {"wrong section", replace_once(full, "Reading 222752 bytes", "Reading 222784 bytes"), 1,
       kFail},
      {"differ despite equal digests", differ0, 1, kFail},
      {"disc-ID failure",
       std::string(kStart) + open + "ERROR - Command timed out\nRead Disk ID FAILED - exiting!!!",
       1, kFail},
      {"open error", std::string(kStart) + "(main) Error: TARN_Open failed (-2)\n", 1, kFail},
      {"not a log",
       "\x7f"
       "ELF\x01\x02\x01\n\x01\x1b[2Jgarbage\nIteration zero\n",
       65, "result: NOT A LOG"},
      {"empty file", "", 65, "result: NOT A LOG"},
  };
  for (const Case& c : cases) {
    const CheckReport r = check(c.log);
    EXPECT_EQ(r.status(), c.status) << c.name;
    const std::string result = c.result == kNotGenuine
                                   ? kNotGenuine + ", line " + std::to_string(c.violation_line) +
                                         " is not one the program prints there"
                                   : c.result;
    EXPECT_EQ(result_line(r), result) << c.name;
    // The text's result is the JSON's, and `passed` is exit status 0.
    for (const bool allowed : {false, true}) {
      // Both ways of asking are compared, so the text's "(allowed)" note must not alter the word
      // that text and JSON share.
      const nlohmann::json j = check_json("log", r, allowed);
      EXPECT_EQ(result_word(check_text("log", r, allowed)), j["result"]) << c.name;
      // This follows the strict status even when drive errors are allowed: the exit status then
      // becomes 0, but `passed` stays false.
      EXPECT_EQ(j["passed"], r.status() == 0) << c.name;
    }
    // Checked fatally in both directions, so a genuine log with a violation fails as surely as a
    // forged one without.
    ASSERT_EQ(r.violation.has_value(), c.violation_line != 0)
        << c.name << ": " << check_text("log", r);
    if (r.violation) {
      EXPECT_EQ(r.violation->line, c.violation_line) << c.name;
      EXPECT_NE(r.violation->expected.find(c.expected), std::string::npos)
          << c.name << ": " << r.violation->expected;
    }
    // A run that passed with drive errors passes when they are allowed; nothing else changes.
    const bool allowed = c.status == 0 || r.passed_with_errors();
    // Allowing drive errors must not rescue a failed, incomplete or forged log, so all other cases
    // keep their status.
    EXPECT_EQ(r.status(true), allowed ? 0 : c.status) << c.name;
    if (r.passed_with_errors()) {
      EXPECT_NE(check_text("log", r, true).find("result: PASS WITH DRIVE ERRORS (allowed), "),
                std::string::npos)
          << c.name;
    }
  }
}

// A captured terminal reads as the screen showed it.
TEST(CheckLog, TerminalTextIsWhatTheScreenShowed) {
  // A carriage return moves to the first column without erasing, so "abcdef\rXY" shows "XYcdef";
  // ESC [K then clears the rest and leaves "XY". A backspace also just moves, and the next
  // character overwrites. Colours, character set choices and window titles leave no text, the
  // title ending at BEL or at ESC and a backslash. A sequence cut off at the end of input
  // vanishes.
  const struct {
    std::string raw, seen;
  } cases[] = {
      {"Strings matched", "Strings matched"},
      {"\r12/300 iterations  4%\x1b[K\r\x1b[KStrings matched", "Strings matched"},
      {"abcdef\rXY", "XYcdef"},
      {"abcdef\rXY\x1b[K", "XY"},
      {"abc\x1b[2K\rIteration 1", "Iteration 1"},
      {"\x1b[1;32mgreen\x1b[0m text", "green text"},
      {"\x1b]0;window title\aIteration 2", "Iteration 2"},
      {"\x1b]0;title\x1b\\Iteration 3", "Iteration 3"},
      {"ab\bc", "ac"},
      {"\x1b(BIteration 4", "Iteration 4"},
      {"cut short \x1b[", "cut short "},
  };
  for (const auto& c : cases) EXPECT_EQ(terminal_text(c.raw), c.seen) << hostio::excerpt(c.raw);

  // A run's log captured with the progress line drawn between its lines
  // checks as the plain log does.
  const std::string full = fake_log({});
  std::string captured;
  std::size_t n = 0;
  // Relies on the log ending with a line end: for a last line without one, find gives npos, end
  // becomes 0 and the loop would not finish.
  for (std::size_t at = 0; at < full.size(); ++n) {
    const std::size_t end = full.find('\n', at) + 1;
    // Draws a progress line, returns and erases it, then adds the log line with "\r\n" in place of
    // "\n", as a terminal capture has it.
    captured += fmt::format("\r{}/10000 iterations  0%\x1b[K\r\x1b[K", n) +
                full.substr(at, end - at - 1) + "\r\n";
    at = end;
  }
  const CheckReport plain = check(full), seen = check(captured);
  EXPECT_EQ(seen.status(), 0) << check_text("capture", seen);
  EXPECT_EQ(seen.iterations_matched, plain.iterations_matched);
  // Progress text left in front of a log line would have made that line a stray.
  EXPECT_EQ(seen.stray_lines, 0u);
}

TEST(CheckLog, ContentChecksNameTheKnownSection) {
  const auto& fake = all_fake_digests();
  std::string bad5 = reference::to_hex(fake[5]);
  bad5[0] = bad5[0] == '0' ? '1' : '0';
  struct Case {
    const char* name;
    std::string log;
    // Iterations the log contains, and those whose contents agree with the known section and
    // digests whatever the log itself claims.
    std::size_t seen, matched;
    int mismatch_at;
    const char* check;
  };
  // With 7 matched and a failure, iterations 0 to 7 are seen, 8 in all, and 7 agree. In the second
  // case the log says every iteration matched, but one disc digest is wrong, so 9,999 count. In
  // the third the altered size belongs to iteration 1, leaving 2 of 3.
  const Case cases[] = {
      {"disc digest wrong", fake_log({.matched = 7, .failing = true}), 8, 7, 7, "disk-digest"},
      {"wrong disc digest, yet matched",
       replace_once(fake_log({}), "Disk MD5 Sum: " + reference::to_hex(fake[5]),
                    "Disk MD5 Sum: " + bad5),
       10000, 9999, 5, "disk-digest"},
      {"wrong section",
       replace_once(fake_log({.matched = 3}), "Reading 222752 bytes", "Reading 222784 bytes"), 3, 2,
       1, "section"},
  };
  for (const Case& c : cases) {
    const CheckReport r = check(c.log);
    EXPECT_EQ(r.iterations_seen, c.seen) << c.name;
    EXPECT_EQ(r.iterations_matched, c.matched) << c.name;
    ASSERT_TRUE(r.first_mismatch) << c.name;
    EXPECT_EQ(r.first_mismatch->iteration, c.mismatch_at) << c.name;
    EXPECT_EQ(r.first_mismatch->check, c.check) << c.name;
    // The report names the section the iteration should have read, not the one in the log: 222752
    // bytes in the last case, not the 222784 printed.
    EXPECT_EQ(r.first_mismatch->section, reference::test_sections()[c.mismatch_at]) << c.name;
  }
}

TEST(CheckLog, ErrorsAreAttributedAndStrayLinesCounted) {
  // Iterations 0 to 2 match and iteration 3 fails, so the errors put in at 1 and 3 fall in one
  // good and one bad iteration.
  std::string log = fake_log({.matched = 3, .failing = true});
  log = replace_once(log, iteration_line(1),
                     iteration_line(1) + "ERROR - Read command had an error\nkernel: noise\n");
  log = replace_once(
      log, iteration_line(3),
      iteration_line(3) + "ERROR - Unknown callback value 0x7\nReceive error on replyQueue\n");
  const CheckReport r = check("boot banner\r\n" + log);
  struct Want {
    LineKind kind;
    std::int32_t iteration;
    std::int64_t value;
  };
  // In log order. Only the unknown callback carries a value, the 0x7 printed in its line; the
  // others give 0.
  const Want want[] = {{LineKind::kReadError, 1, 0},
                       {LineKind::kUnknownCallback, 3, 7},
                       {LineKind::kReceiveError, 3, 0}};
  // Fatal, because the loop below uses the same index for both arrays.
  ASSERT_EQ(r.errors.size(), std::size(want));
  for (std::size_t k = 0; k < r.errors.size(); ++k) {
    EXPECT_EQ(r.errors[k].kind, want[k].kind) << k;
    EXPECT_EQ(r.errors[k].iteration, want[k].iteration) << k;
    EXPECT_EQ(r.errors[k].value, want[k].value) << k;
    EXPECT_EQ(r.errors[k].phase, reference::Phase::kStress) << k;
    EXPECT_EQ(r.errors[k].section, reference::test_sections()[want[k].iteration]);
  }
  EXPECT_EQ(r.errors_total, 3u);
  EXPECT_EQ(r.stray_lines, 2u);
  EXPECT_EQ(r.first_stray, (std::vector<std::size_t>{1, 17}));
  EXPECT_EQ(r.first_mismatch->iteration, 3);
  // Complete means that the run reached its end, not that it passed.
  EXPECT_TRUE(r.complete);
  EXPECT_FALSE(r.violation);

  // A disc-ID error belongs to the disc-ID read.
  const CheckReport d = check(std::string(kStart) +
                              "(DVDLowInit) TARN_Open succeeded\nReceive error on replyQueue\nRead "
                              "Disk ID FAILED - exiting!!!");
  // The receive error and the closing FAILED line count as one error apiece.
  ASSERT_EQ(d.errors.size(), 2u);
  EXPECT_EQ(d.errors[0].phase, reference::Phase::kDiscId);
  // No iteration had begun, which is shown as -1 because 0 is a real iteration.
  EXPECT_EQ(d.errors[0].iteration, -1);
}

// A line longer than the bound ends the reading at once, wherever it is cut.
TEST(CheckLog, OverlongLineIsRefusedWithoutReadingOn) {
  const std::string start = fake_log({.matched = 1, .verdict = false});
  const std::size_t start_lines =
      static_cast<std::size_t>(std::count(start.begin(), start.end(), '\n'));
  // Pieces smaller than the bound, equal to it and larger, so the limit is crossed after many
  // feeds, on the second and on the first.
  for (const std::size_t piece : {std::size_t{1000}, kMaxLineBytes, 3 * kMaxLineBytes}) {
    LogChecker checker(fake_digests);
    EXPECT_TRUE(checker.feed(start)) << piece;
    const std::string chunk(piece, 'x');
    bool more = true;
    std::size_t fed = 0;
    // The cap on what is fed ends the test even if the checker were to go on accepting.
    while (more && fed < 10 * kMaxLineBytes) {
      more = checker.feed(chunk);
      fed += piece;
    }
    EXPECT_FALSE(more) << piece;
    // The refusal must come with the piece that crosses the bound: 1000-byte pieces pass 65,536
    // with the 66th, at 66,000 bytes. So the checker holds no more of an endless line than the
    // bound and one piece.
    EXPECT_LE(fed, kMaxLineBytes + piece) << piece;
    const CheckReport r = checker.finish();
    ASSERT_TRUE(r.violation) << piece;
    EXPECT_EQ(r.violation->line, start_lines + 1) << piece;
    EXPECT_TRUE(r.violation->too_long) << piece;
    EXPECT_EQ(r.status(), 65) << piece;
  }
  // A line of exactly the bound (its "\r" included) is a stray line like any other.
  const CheckReport r = check(fake_log({}) + std::string(kMaxLineBytes - 1, 'x') + "\r\n");
  EXPECT_EQ(r.status(), 0);
  EXPECT_EQ(r.stray_lines, 1u);
}

TEST(CheckLog, RealDigests) {
  // Without a digest list the log carries the real digests of the stream, which makes this the
  // slower test and the reason it stops after a few iterations.
  const std::string log = reference::synthesize_log({.matched = 4, .failing = true});
  // A fixed value in the test, so a change in the generator or the digest is noticed even if the
  // log and the checker change together.
  EXPECT_NE(log.find("Rand MD5 Sum: b8a95499f3f09d6b19ade058b64c5db0\n"), std::string::npos);
  const CheckReport r = check_log(log);
  EXPECT_EQ(r.iterations_matched, 4u);
  ASSERT_TRUE(r.first_mismatch);
  EXPECT_EQ(r.first_mismatch->iteration, 4);
  EXPECT_EQ(r.first_mismatch->check, "disk-digest");
  // The same log checked against the stand-in digests fails at once.
  EXPECT_EQ(check(log).first_mismatch->iteration, 0);
}

// --- the command line ---------------------------------------------------

struct CommandRun {
  // The exit status, or -1, which no case expects, if the shell did not exit normally.
  int status;
  std::string out, err;
};

// Runs the built command through the shell. The arguments are pasted in unquoted, so the shell
// splits them at spaces and one string can hold several.
CommandRun refdisc(const std::string& args) {
  TempDir dir;
  const std::string cmd = std::string(REFDISC_PATH) + " " + args + " >" + (dir / "out").string() +
                          " 2>" + (dir / "err").string();
  const int raw = std::system(cmd.c_str());
  // Both files are read while the result is being built, before the folder object goes out of
  // scope and removes them.
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(dir / "out"), read_file(dir / "err")};
}

TEST(Command, StatusesAndOutput) {
  TempDir dir;
  write_file(dir / "not_a_log.txt", "hello\nworld\n");
  write_file(dir / "failed.log", fake_log({.matched = 0, .failing = true}));
  struct Case {
    std::string args;
    int status;
    const char* out;  // expected on stdout (a substring); nullptr: anything
    const char* err;  // expected on stderr (a substring); nullptr: anything
  };
  // Numbers may be hexadecimal; 0x100000000 is refused as one more than 32 bits hold. An offset of
  // 7 is reported on stderr for not being a multiple of 4, yet the digest is printed and the
  // status is 0. Sections are listed as iteration, size, offset and end: 323680 + 46362300 =
  // 46685980. Two sections from 9999 would run past the last, hence the error. --help appears
  // twice because a case checks one piece of text per stream.
  const Case cases[] = {
      {"--help", 0, "master", nullptr},
      {"check --help", 0, "LOG", nullptr},
      {"", 64, nullptr, "refdisc: a command is needed"},
      {"bogus", 64, nullptr, nullptr},
      {"digest 0 32", 0, "c6eadeda8f77e3ed668a9bec742e5d5c\n", nullptr},
      {"digest 0x1000 0x820", 0, "7bb92663189a7d7f1f57855ac2a9c236\n", nullptr},
      {"digest 7 1024", 0, "9e5ecfb0cdd039e81fb0ceb2b07bb635\n", "multiple of 4"},
      {"digest 0 0 --json", 0, "\"digest\": \"d41d8cd98f00b204e9800998ecf8427e\"", nullptr},
      {"digest x12 4", 64, nullptr, "OFFSET: 'x12'"},
      {"digest 0 0x100000000", 64, nullptr, "SIZE"},
      {"sections --from 9999", 0, "9999 323680 46362300 46685980\n", nullptr},
      {"sections --count 1", 0, "0 393440 739980 1133420\n", nullptr},
      {"sections --from 9999 --count 2", 64, nullptr, "--count"},
      {"sections --from ten", 64, nullptr, "--from: 'ten'"},
      {"master " + (dir / "x.img").string() + " --size 1000", 64, nullptr, "67633116"},
      {"verify " + (dir / "missing.img").string(), 66, nullptr, "cannot open"},
      {"check " + (dir / "missing.log").string(), 66, nullptr, "cannot open"},
      {"check " + dir_path(dir), 66, nullptr, "directory"},
      {"verify " + dir_path(dir), 66, nullptr, "directory"},
      // A regular file whose first byte cannot be read (address 0 of the reader).
      {"verify /proc/self/mem", 74, nullptr, "cannot read /proc/self/mem: Input/output error"},
      {"check /proc/self/mem", 74, nullptr, "cannot read /proc/self/mem: Input/output error"},
      {"check " + (dir / "not_a_log.txt").string(), 65, nullptr, "not a log"},
      {"--help", 0, "man refdisc", nullptr},
      {"--version", 0, "refdisc ", nullptr},
      {"master " + dir_path(dir), 73, nullptr, "a directory, not a regular file"},
      {"master " + (dir / "not_a_log.txt").string(), 73, nullptr, "--force"},
      {"check --progress=always " + (dir / "not_a_log.txt").string(), 65, nullptr, "\rcheck "},
      {"check --progress=sometimes " + (dir / "not_a_log.txt").string(), 64, nullptr, "--progress"},
      {"verify --no-progress " + (dir / "missing.img").string(), 66, nullptr, "cannot open"},
  };
  for (const Case& c : cases) {
    const CommandRun r = refdisc(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    if (c.out) {
      EXPECT_NE(r.out.find(c.out), std::string::npos) << c.args << ": " << r.out;
    }
    if (c.err) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args << ": " << r.err;
    }
  }
}

TEST(Command, JsonReports) {
  TempDir dir;
  write_file(dir / "failed.log", reference::synthesize_log({.matched = 1, .failing = true}));
  CommandRun r = refdisc("check --json " + (dir / "failed.log").string());
  EXPECT_EQ(r.status, 1);
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["iterations_matched"], 1);
  EXPECT_EQ(j["first_mismatch"]["iteration"], 1);
  EXPECT_EQ(j["first_mismatch"]["offset"], 9096480);
  EXPECT_EQ(j["verdict"], "failed");
  // The log runs through to its verdict, so it is complete although the run failed.
  EXPECT_EQ(j["complete"], true);
  EXPECT_EQ(j["result"], "fail");

  // A run that passed with a read error: exit 1, or 0 when allowed; listed either way.
  const std::string passing = reference::synthesize_log({});
  write_file(dir / "errors.log",
             replace_once(passing, iteration_line(5),
                          iteration_line(5) + "ERROR - Read command had an error\n"));
  for (const bool allow : {false, true}) {
    r = refdisc(std::string("check --json ") + (allow ? "--allow-drive-errors " : "") +
                (dir / "errors.log").string());
    EXPECT_EQ(r.status, allow ? 0 : 1) << allow;
    const auto e = nlohmann::json::parse(r.out);
    EXPECT_EQ(e["result"], "pass-with-drive-errors");
    // False in both rounds: the option changes the exit status, not what the report says of the
    // run.
    EXPECT_EQ(e["passed"], false);
    EXPECT_EQ(e["drive_errors"],
              nlohmann::json::parse(R"([{"kind":"read-error","line":47,"iteration":5}])"));
  }

  // A second run appended, and a file without line ends.
  write_file(dir / "twice.log", passing + passing);
  // Three times the longest line allowed, without a line end and made of escape characters, so the
  // message has to deal with both.
  write_file(dir / "one_line.bin", std::string(3 * kMaxLineBytes, '\x1b'));
  r = refdisc("check --json " + (dir / "twice.log").string());
  EXPECT_EQ(r.status, 65);
  // The first run fills 80,006 lines, so the first line of the second is the one that does not
  // belong.
  EXPECT_EQ(nlohmann::json::parse(r.out)["violation"]["line"], 80007);
  EXPECT_NE(r.err.find("not a genuine log of the read-stress test (line 80007)"), std::string::npos)
      << r.err;
  r = refdisc("check " + (dir / "one_line.bin").string());
  EXPECT_EQ(r.status, 65);
  // The bytes are shown as the text \x1b; printed raw they would act on the terminal.
  EXPECT_NE(r.out.find("line 1 is longer than 65536 bytes (\"\\x1b\\x1b"), std::string::npos)
      << r.out;

  r = refdisc("sections --json --from 1 --count 1");
  EXPECT_EQ(r.status, 0);
  // The end is the first byte after the section: 9096480 + 222752 = 9319232.
  EXPECT_EQ(
      nlohmann::json::parse(r.out)["sections"],
      nlohmann::json::parse(R"([{"iteration":1,"size":222752,"offset":9096480,"end":9319232}])"));
}

// The synthesised log is what the program prints: a run on the simulated
// device (host build) stopped right after the third "Strings matched". (How
// the checker reads the program's logs is the system scenarios' work: each
// one's console goes through `refdisc check`.)
TEST(Command, SynthesisedLogIsWhatTheProgramPrints) {
  TempDir dir;
  const fs::path log = dir / "console.log";
  // Quiet and without progress, the program leaves its console text in the log file, and that file
  // is what gets compared.
  const std::string cmd = std::string(HOST_BUILD_PATH) + " --quiet --no-progress --log " +
                          log.string() + " --iterations 3 2>/dev/null";
  const int ran = std::system(cmd.c_str());
  // system gives -1 if no shell could be started, so that is ruled out before the status is taken
  // apart.
  ASSERT_TRUE(ran != -1 && WIFEXITED(ran) && WEXITSTATUS(ran) == 0) << cmd;
  const std::string synth = reference::synthesize_log({.matched = 3, .verdict = false});
  const std::string pause = "(doSleep) Sleeping for 2 seconds.\n(doSleep) Done sleeping.\n";
  // The program stops at the third match, before the pause that would follow, while the
  // synthesised log without a verdict includes that pause. Adding it to the program's log makes
  // the two comparable byte for byte.
  EXPECT_EQ(read_file(log) + pause, synth);
}

}  // namespace
}  // namespace tarn::refdisc
