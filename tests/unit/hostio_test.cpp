// The shared host helpers: the strict number syntax, bounded messages, and
// the output and input rules on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "hostio/distinct_outputs.h"
#include "hostio/input_file.h"
#include "hostio/message.h"
#include "hostio/number.h"
#include "hostio/output_file.h"
#include "tests/support/scratch_dir.h"

namespace tarn::hostio {
namespace {

// A row with three values expects success, since the error column defaults to empty. A row that
// names an error leaves the wanted value empty.
TEST(Number, StrictSyntax) {
  struct Case {
    const char* text;
    uint64_t max;
    std::optional<uint64_t> want;
    std::optional<NumberError> error = {};
  };
  // Limits are inclusive: 255 passes with a maximum of 255 and 0x100, which is 256, is too large.
  // Twenty nines followed by an x is a syntax error although the digits alone already overflow, so
  // the parser has to look at the whole text before it reports the range.
  const Case cases[] = {
      {"0", 10, 0},
      {"739980", UINT32_MAX, 739980},
      {"0x3FFFFFC", UINT32_MAX, 0x3FFFFFC},
      {"0Xff", 255, 255},
      {"0x0", 10, 0},
      {"18446744073709551615", UINT64_MAX, UINT64_MAX},
      {"0x100", 255, {}, NumberError::kTooLarge},
      {"4294967296", UINT32_MAX, {}, NumberError::kTooLarge},
      {"18446744073709551616", UINT64_MAX, {}, NumberError::kTooLarge},
      {"99999999999999999999", UINT32_MAX, {}, NumberError::kTooLarge},
      {"99999999999999999999x", UINT32_MAX, {}, NumberError::kSyntax},
      {"", 10, {}, NumberError::kSyntax},
      {"0x", 10, {}, NumberError::kSyntax},
      {"-1", 10, {}, NumberError::kSyntax},
      {"-0", 10, {}, NumberError::kSyntax},
      {"+1", 10, {}, NumberError::kSyntax},
      {" 1", 10, {}, NumberError::kSyntax},
      {"1 ", 10, {}, NumberError::kSyntax},
      {"010", 100, {}, NumberError::kSyntax},
      {"00", 100, {}, NumberError::kSyntax},
      {"12ab", UINT64_MAX, {}, NumberError::kSyntax},
      {"0x1g", UINT64_MAX, {}, NumberError::kSyntax},
  };
  for (const Case& c : cases) {
    const NumberResult<uint64_t> n = parse_number(c.text, c.max);
    // An ASSERT, because the lines below read either the error or the value, and each may be read
    // only when the result is in that state.
    ASSERT_EQ(n.has_value(), !c.error) << '"' << c.text << '"';
    if (c.error) {
      EXPECT_EQ(n.error(), *c.error) << '"' << c.text << '"';
    } else {
      EXPECT_EQ(*n, *c.want) << '"' << c.text << '"';
    }
  }
}

TEST(Number, SignedValuesAndSeconds) {
  // The fallback 0 differs from the value expected here, so a refused number shows up as a
  // mismatch.
  EXPECT_EQ(parse_signed("-5", -10, 10).value_or(0), -5);
  // The magnitude 2147483648 is one more than INT32_MAX, so the sign must be taken into account
  // before the bound is applied. The next line does the same at 64 bits.
  EXPECT_EQ(parse_signed("-0x80000000", INT32_MIN, INT32_MAX).value_or(0), INT32_MIN);
  EXPECT_EQ(parse_signed("-9223372036854775808", INT64_MIN, INT64_MAX).value_or(0), INT64_MIN);
  EXPECT_EQ(parse_signed("-0", -10, 10).error(), NumberError::kSyntax);
  EXPECT_EQ(parse_signed("+5", -10, 10).error(), NumberError::kSyntax);
  // There is no separate error for a value below the minimum: -11 under -10 and -1 under 0 both
  // report kTooLarge.
  EXPECT_EQ(parse_signed("-11", -10, 10).error(), NumberError::kTooLarge);
  EXPECT_EQ(parse_signed("-1", 0, 10).error(), NumberError::kTooLarge);

  // These values are exact in binary floating point, so plain equality holds. The fallback -1 is
  // itself a text that parse_seconds refuses below.
  EXPECT_EQ(parse_seconds("2").value_or(-1), 2);
  EXPECT_EQ(parse_seconds("0.25").value_or(-1), 0.25);
  EXPECT_EQ(parse_seconds("0.5").value_or(-1), 0.5);
  // strtod would take forms such as nan, 1e3, 0x10 and .5, so handing the text straight to it
  // would not pass these cases.
  for (const char* bad :
       {"", "nan", "inf", "-1", "+1", "1e3", ".5", "5.", " 1", "0x10", "010", "00.5"})
    EXPECT_FALSE(parse_seconds(bad)) << bad;
}

TEST(Message, ExcerptIsBoundedAndEscaped) {
  EXPECT_EQ(excerpt("plain"), "plain");
  // The line end is escaped by name and the other control bytes in hex. The last two bytes are one
  // UTF-8 character, yet each is escaped on its own, so no byte above 0x7f reaches a terminal.
  EXPECT_EQ(excerpt("a\x1b[2J\n\a\x9b\xc3\xa9"), "a\\x1b[2J\\n\\x07\\x9b\\xc3\\xa9");
  // The limit counts the text that is kept and the dots come on top: 1000 characters become 80
  // plus 3. A text of exactly 80 is not cut and gets no dots.
  EXPECT_EQ(excerpt(std::string(1000, 'x'), 80), std::string(80, 'x') + "...");
  EXPECT_EQ(excerpt(std::string(80, 'x'), 80), std::string(80, 'x'));
  // A trace's quoted text is read back: backslash and quote escaped, control
  // bytes but the line end in hex.
  EXPECT_EQ(
      escaped("a\"b\\c\t\r\n\x7f", {.tab_and_return_by_name = false, .backslash_and_quote = true}),
      "a\\\"b\\\\c\\x09\\x0d\\n\\x7f");
  // A backslash shows as typed, so a message that quotes a message (CLI11's
  // error around a validator's) is escaped once, however often it passes.
  for (const std::string text : {"C:\\dir\\x", "\x1b\\", "a\x1b\\b\t"}) {
    const std::string once = excerpt(text);
    EXPECT_EQ(excerpt(once), once) << once;
    // An excerpt that changed nothing would also pass the line above, so this checks that the raw
    // control bytes are really gone.
    EXPECT_EQ(once.find_first_of("\x1b\t"), std::string::npos) << once;
  }
  EXPECT_EQ(excerpt("C:\\dir"), "C:\\dir");
  // The same message whatever the digits of a too-large number.
  EXPECT_EQ(number_problem("4294967296", NumberError::kTooLarge, UINT32_MAX),
            "4294967296 is out of range (at most 4294967295)");
}

class Files : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = scratch_.path(); }
  std::string path(const char* name) const { return dir_ + "/" + name; }
  // The temporary stream is destroyed at the end of the statement, so the text is flushed and
  // closed before the next step looks at the file. An existing file is truncated.
  static void write(const std::string& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  // A file that cannot be opened reads as an empty string, so tests of absence use access()
  // instead.
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  tarn::test::ScratchDir scratch_{"hostio_test"};
  std::string dir_;
  InputRegistry inputs_;  // the inputs of the command under test
};

TEST_F(Files, InputsAreBoundedAndNoted) {
  write(path("in"), "0123456789");
  // The file holds 10 bytes, one over the limit of 9. The read further down with a limit of 10
  // shows that the limit itself is allowed.
  auto too_large = read_input(inputs_, path("in"), "--x", 9);
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error().status, kExitDataErr);
  EXPECT_NE(too_large.error().message.find("10 bytes, more than the 9"), std::string::npos)
      << too_large.error().message;
  auto bytes = read_input(inputs_, path("in"), "--x 'in'", 10);
  ASSERT_TRUE(bytes) << bytes.error().message;
  EXPECT_EQ(bytes->size(), 10u);
  auto folder = read_input(inputs_, dir_, "--x", 10);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().status, kExitNoInput);

  // The input, also under another name, is no output of the run.
  ASSERT_EQ(::link(path("in").c_str(), path("alias").c_str()), 0);
  // The alias is a hard link, so comparing path strings would not find the clash. The message
  // carries the label given to the successful read, which is how the registry's note reaches the
  // user.
  OutputStream out;
  auto opened = out.open(inputs_, path("alias"), "--log 'alias'");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().status, kExitCantCreate);
  EXPECT_NE(opened.error().message.find("the same file as the input --x 'in'"), std::string::npos)
      << opened.error().message;
  AtomicOutput atomic;
  EXPECT_FALSE(atomic.begin(inputs_, path("in"), "--report 'in'"));
  // Both refusals must come before anything is truncated or replaced, so the input still has its
  // bytes.
  EXPECT_EQ(read(path("in")), "0123456789");
}

// One command's inputs are no concern of another's in the same process.
TEST_F(Files, EachCommandKeepsItsOwnInputs) {
  write(path("a"), "a");
  write(path("b"), "b");
  ASSERT_TRUE(read_input(inputs_, path("a"), "--a", 10));
  InputRegistry other;
  ASSERT_TRUE(read_input(other, path("b"), "--b", 10));
  // Each temporary AtomicOutput is destroyed without a commit, so the two that are allowed to
  // begin do not replace the files either.
  EXPECT_FALSE(AtomicOutput().begin(other, path("b"), "--report"));
  EXPECT_FALSE(AtomicOutput().begin(inputs_, path("a"), "--report"));
  EXPECT_TRUE(AtomicOutput().begin(inputs_, path("b"), "--report"));
  EXPECT_TRUE(AtomicOutput().begin(other, path("a"), "--report"));
}

TEST_F(Files, AtomicOutputAppearsWholeOrNotAtAll) {
  {
    AtomicOutput out;
    ASSERT_TRUE(out.begin(inputs_, path("r.json"), "--report"));
    ASSERT_TRUE(out.write_all("partial"));
    // Abandoned (destroyed before commit): no target, no temporary file.
  }
  EXPECT_EQ(::access(path("r.json").c_str(), F_OK), -1);
  write(path("r.json"), "old");
  AtomicOutput out;
  ASSERT_TRUE(out.begin(inputs_, path("r.json"), "--report"));
  // The temporary file is a dot name in the target's own directory. A rename is atomic only within
  // one file system, which a shared directory provides.
  EXPECT_EQ(out.temp_path().rfind(path(".r.json.")), 0u) << out.temp_path();
  EXPECT_EQ(read(path("r.json")), "old");  // untouched until the commit
  ASSERT_TRUE(out.write_all("new"));
  // The target exists and replace is false, so the commit fails and the hint passed here ends the
  // message.
  auto refused = out.commit(/*replace=*/false, false, "use --force");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, kExitCantCreate);
  EXPECT_EQ(refused.error().message, "--report exists; use --force");
  EXPECT_EQ(read(path("r.json")), "old");

  AtomicOutput again;
  ASSERT_TRUE(again.begin(inputs_, path("r.json"), "--report"));
  ASSERT_TRUE(again.write_all("new"));
  auto done = again.commit(/*replace=*/true, false);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(read(path("r.json")), "new");
  // The -A option lists dot names, so a leftover temporary file would be counted. The first output
  // is still in scope, so its file must have gone without help from its destructor.
  std::string cmd = "ls -A '" + dir_ + "' | wc -l";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  int entries = -1;
  ASSERT_EQ(std::fscanf(p, "%d", &entries), 1);
  ::pclose(p);
  EXPECT_EQ(entries, 1);  // no temporary file left
}

// Two outputs are one file by name, link or path, also before either
// exists; streams may be shared, since nothing on them is replaced.
TEST_F(Files, OutputsAreDistinctFiles) {
  write(path("in"), "i");
  write(path("old"), "o");
  ASSERT_EQ(::link(path("old").c_str(), path("hard").c_str()), 0);
  ASSERT_EQ(::symlink("new", path("soft").c_str()), 0);  // dangling: creates "new"
  // The directory has to exist for dir/../new to resolve to new.
  ASSERT_EQ(::mkdir(path("dir").c_str(), 0777), 0);
  struct Case {
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {path("new"), path("new"), true},        {path("new"), path("soft"), true},
      {path("new"), path("dir/../new"), true}, {path("old"), path("hard"), true},
      {path("new"), path("other"), false},     {path("new"), path("dir/new"), false},
      {"/dev/null", "/dev/null", false},       {"-", "/dev/stdout", false},
  };
  // The check must refuse exactly the pairs marked as the same. The message names the later output
  // first and the earlier one as the file it clashes with.
  for (const Case& c : cases) {
    const std::vector<NamedFile> outputs = {{"--log", c.a}, {"--report", c.b}};
    auto checked = distinct_outputs({}, outputs);
    EXPECT_EQ(!checked, c.same) << c.a << " " << c.b;
    if (!checked) {
      EXPECT_EQ(checked.error().status, kExitCantCreate);
      EXPECT_EQ(checked.error().message,
                "--report: the same file as --log; refusing to write both");
    }
  }
  auto over_input = distinct_outputs({{"--disc", path("in")}, {"--fault-file", ""}},
                                     {{"--log", path("dir/../in")}});
  ASSERT_FALSE(over_input);
  EXPECT_EQ(over_input.error().message,
            "--log: the same file as the input --disc; refusing to overwrite it");
  EXPECT_TRUE(distinct_outputs({{"--disc", path("in")}}, {{"--log", ""}, {"--report", ""}}));
  // Opening the dangling link for writing would have created this file, so the comparison must
  // work without opening its outputs.
  EXPECT_EQ(::access(path("new").c_str(), F_OK), -1);  // nothing was created
}

TEST_F(Files, StreamKeepsTheFirstWriteError) {
  OutputStream out;
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  // An attached stream still belongs to the test, which closes it itself after out.close().
  out.attach(full, "--log 'x'");
  // Writes to /dev/full fail with ENOSPC, but stdio may hold small ones back until a flush. 65536
  // bytes exceed the usual buffer, so the error can arise in write(), and close() must still
  // report it.
  std::string big(1 << 16, 'x');
  out.write(big);
  EXPECT_FALSE(out.close());
  EXPECT_EQ(out.failure(), "--log 'x': write failed: No space left on device");
  std::fclose(full);
}

// Which names are streams, written in place and never renamed over.
TEST_F(Files, StreamsAreNamedOrFound) {
  // With no reader, a plain open of the FIFO for writing would block the test, so is_stream_output
  // has to answer without one.
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  write(path("file"), "x");
  const struct {
    std::string name;
    bool stdout_, stream;
  } cases[] = {
      {"-", true, true},
      {"/dev/stdout", true, true},
      {"/dev/fd/1", true, true},
      {"/proc/self/fd/1", true, true},
      {"/dev/stderr", false, true},
      {"/dev/fd/2", false, true},
      {"/dev/null", false, true},
      {path("fifo"), false, true},
      {path("file"), false, false},
      {path("absent"), false, false},
      {"--", false, false},
      {"/dev/fd/1x", false, false},
      {"/dev/fd/", false, false},
  };
  // The last rows are near misses: a descriptor path with trailing text or no number, and a double
  // dash, are ordinary names.
  for (const auto& c : cases) {
    EXPECT_EQ(names_standard_output(c.name), c.stdout_) << c.name;
    EXPECT_EQ(is_stream_output(c.name), c.stream) << c.name;
  }
  // A stream is written in place; commit renames nothing into place.
  AtomicOutput null;
  ASSERT_TRUE(null.begin(inputs_, "/dev/null", "--report"));
  EXPECT_TRUE(null.is_stream());
  ASSERT_TRUE(null.write_all("{}"));
  // Unlike r.json above, an existing target is accepted with replace false. The sync flag must not
  // turn this into a failure either, although fsync can refuse a device like this one.
  EXPECT_TRUE(null.commit(/*replace=*/false, /*sync=*/true));
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  // Had a temporary file been renamed over it, /dev/null would now be a regular file.
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

}  // namespace
}  // namespace tarn::hostio
