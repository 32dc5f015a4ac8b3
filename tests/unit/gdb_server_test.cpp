// tarnsim --gdb against the real gdb-multiarch in batch mode: a table of
// sessions, each a device image, the gdb commands and the lines that must
// appear in gdb's output (in order), with tarnsim's exit status and summary, on
// each core.
// A small socket client covers what batch gdb cannot do: the 0x03 interrupt
// and a client that goes away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/scratch_dir.h"
#include "tests/unit/emu_image_builder.h"

namespace {

using tarn::emu::testing::ElfBuilder;
using tarn::emu::testing::kCodeBase;

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// tarnsim --gdb 0 in the background; its standard error names the port.
class Tarnsim {
 public:
  Tarnsim(const std::string& name, const std::vector<std::string>& args) {
    out_ = scratch_.file(name + ".out");
    err_ = scratch_.file(name + ".err");
    tarn::test::write_file(err_, "");
    pid_ = fork();
    if (pid_ == 0) {
      int o = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(o, 1);
      dup2(e, 2);
      std::vector<std::string> all = {TARNSIM_PATH, "--gdb", "0", "--watchdog", "20"};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      argv.reserve(all.size() + 1);
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    std::smatch m;
    const std::regex where("waiting for gdb on 127\\.0\\.0\\.1:(\\d+)");
    // The model builds its reference disc first: allow a loaded machine time.
    for (int i = 0; i < 1500 && port_ == 0; ++i) {
      std::string text = slurp(err_);
      if (std::regex_search(text, m, where)) {
        port_ = std::stoi(m[1]);
      } else if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        status_ = -1;  // ended without listening
        pid_ = -1;
        break;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  }
  ~Tarnsim() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }
  void signal(int sig) const { kill(pid_, sig); }
  // The exit status; -1 (and the process killed) if it has not ended
  // within 30 s.
  int wait() {
    int w = 0;
    for (int i = 0; i < 3000; ++i) {
      if (waitpid(pid_, &w, WNOHANG) == pid_) {
        status_ = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
        return status_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  std::string out() const { return slurp(out_); }
  std::string err() const { return slurp(err_); }

 private:
  tarn::test::ScratchDir scratch_{"gdb_server_test"};
  pid_t pid_ = -1;
  int port_ = 0;
  int status_ = -1;
  std::string out_, err_;
};

std::string run_gdb(const std::string& image, int port, const std::vector<std::string>& commands,
                    bool extended = false) {
  // The images name their sources relative to the source folder. On a
  // loaded machine a reply may take longer than gdb's default 2 s, after
  // which gdb takes a late reply for the next one's.
  std::string cmd = std::string(GDB_PATH) + " -batch -nx -iex 'set remotetimeout 30' -iex " +
                    "'directory " + SOURCE_DIR + "' " + image + " -ex 'target " +
                    (extended ? "extended-remote" : "remote") + " :" + std::to_string(port) + "'";
  for (const std::string& c : commands) cmd += " -ex '" + c + "'";
  cmd += " 2>&1";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  pclose(p);
  return out;
}

// Each pattern must match a line after the line the previous one matched.
void expect_in_order(const std::string& text, const std::vector<std::string>& patterns) {
  std::istringstream lines(text);
  std::string line;
  for (const std::string& p : patterns) {
    const std::regex re(p);
    bool found = false;
    while (!found && std::getline(lines, line)) found = std::regex_search(line, re);
    EXPECT_TRUE(found) << "no line matching /" << p << "/ in order in:\n" << text;
    if (!found) return;
  }
}

std::string stress_image() { return std::string(DEVICE_DIR) + "/app/stress_read_dorn.elf"; }
std::string target_image(const char* name) {
  return std::string(DEVICE_DIR) + "/tests/target/" + name + ".elf";
}

// A small ARM image of the given words at kCodeBase, written once per name.
std::string arm_image(const std::string& name, const std::vector<uint32_t>& words) {
  ElfBuilder b;
  b.code(kCodeBase, words).symbol("_start", kCodeBase);
  std::string path = tarn::test::process_scratch().file("gdb_" + name + ".elf");
  std::vector<uint8_t> bytes = b.build();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

// The second instruction is undefined on an ARMv5TE core.
std::string undefined_image() {
  return arm_image("undefined", {0xE3A00001, 0xE7F000F0});  // mov r0, #1; udf
}

// The fourth instruction, in the middle of a block, reads unmapped memory.
std::string unmapped_read_image() {
  return arm_image("unmapped_read", {
                                        0xE3A00001,  // mov r0, #1
                                        0xE3A01203,  // mov r1, #0x30000000
                                        0xE2800001,  // add r0, r0, #1
                                        0xE5912000,  // ldr r2, [r1]
                                        0xEAFFFFFE,  // b .
                                    });
}

// A bad access in the middle of a block, with more of the block after it,
// and one in a loop's second round (the JIT loops on past it at full speed).
std::string mid_block_fault_image() {
  return arm_image("mid_block_fault", {
                                          0xE3A00001,  // mov r0, #1
                                          0xE3A01203,  // mov r1, #0x30000000
                                          0xE5912000,  // ldr r2, [r1]
                                          0xE3A00007,  // mov r0, #7
                                          0xE3A03009,  // mov r3, #9
                                          0xEAFFFFFE,  // b .
                                      });
}
std::string loop_fault_image() {
  return arm_image("loop_fault", {
                                     0xE3A02003,  // mov r2, #3
                                     0xE3A01000,  // mov r1, #0
                                     0xE5910000,  // loop: ldr r0, [r1]
                                     0xE3A01203,  // mov r1, #0x30000000
                                     0xE2522001,  // subs r2, r2, #1
                                     0x1AFFFFFB,  // bne loop
                                     0xEAFFFFFE,  // b .
                                 });
}

struct Session {
  std::string name;
  std::string image;
  std::vector<std::string> tarnsim_args;  // besides --gdb and the image
  std::vector<std::string> commands;
  std::vector<std::string> gdb_lines;  // in order
  int status;
  std::string summary;    // in tarnsim's standard error
  bool extended = false;  // gdb's target extended-remote
};

void PrintTo(const Session& s, std::ostream* os) { *os << s.name; }

std::vector<Session> sessions() {
  return {
      {"registers_and_memory",
       stress_image(),
       {},
       {"info registers pc cpsr", "x/4xb _start", "x/1xw _start", "set var $r7 = 0x11223344",
        "p/x $r7", "set var diCommand.dataLength = 0x01020304", "x/4xb (char*)&diCommand + 8",
        "p/x diCommand.dataLength", "set var $cpsr = 0x600000d0", "p/x $cpsr", "kill"},
       {R"(^_start \(\) at .*crt0\.S)", R"(^pc +0x10000000 +0x10000000 <_start>)",
        R"(^cpsr +0x10 )",  // the thread's reset state: User mode, ARM state, flags clear
        R"(<_start>:\s+0xe5\s+0x9f\s+0x20\s+0x28)", R"(<_start>:\s+0xe59f2028)", R"(= 0x11223344)",
        R"(<diCommand\+8>:\s+0x01\s+0x02\s+0x03\s+0x04)", R"(= 0x1020304)", R"(= 0x600000d0)",
        R"(killed)"},
       130,
       "run ended: killed"},
      {"thumb_breakpoints_and_steps",
       stress_image(),
       {},
       {"break do_read_stress", "break md5_append", "continue", "p/x $cpsr & 0x20", "bt", "list",
        "stepi", "x/i $pc", "continue", "bt", "kill"},
       {R"(^Breakpoint 1 at 0x[0-9a-f]+: file .*stress_read_dorn\.cpp)",
        R"(^Breakpoint 2 at 0x[0-9a-f]+: file .*md5\.cpp)", R"(^Breakpoint 1, do_read_stress)",
        R"(= 0x20$)", R"(^#0 +do_read_stress)", R"(^#1 +0x[0-9a-f]+ in main \(\))",
        R"(bool do_read_stress\(s32 fd\))", R"(^=> 0x[0-9a-f]+ <do_read_stress\(s32\)\+[24]>)",
        R"(^Breakpoint 2, md5_append)", R"(^#1 .* in MD5_sum_disk_section)",
        R"(^#2 .* in do_read_stress)"},
       130,
       "iterations 1 seen, 0 matched"},
      // The hand-written generator and digest routines carry call-frame
      // notes: from inside their loops gdb walks back to main.
      {"backtrace_from_assembly_routines",
       stress_image(),
       {},
       {"tbreak *((char *)isaac + 100)", "tbreak *((char *)md5_process + 200)",
        "tbreak *((char *)isaac_advance + 100)", "continue", "bt", "continue", "bt", "continue",
        "bt", "kill"},
       {R"(^#0 +0x[0-9a-f]+ in isaac \(\))", R"(^#1 +0x[0-9a-f]+ in randinit )",
        R"(^#2 +0x[0-9a-f]+ in do_read_stress )", R"(^#3 +0x[0-9a-f]+ in main \(\))",
        R"(^#0 +0x[0-9a-f]+ in md5_process \(\))", R"(^#1 +0x[0-9a-f]+ in md5_append )",
        R"(^#2 +0x[0-9a-f]+ in MD5_sum_disk_section )", R"(^#3 +0x[0-9a-f]+ in do_read_stress )",
        R"(^#4 +0x[0-9a-f]+ in main \(\))", R"(^#0 +0x[0-9a-f]+ in isaac_advance \(\))",
        R"(^#1 +0x[0-9a-f]+ in isaac_skip )", R"(^#2 +skipRandom )",
        R"(^#3 +0x[0-9a-f]+ in MD5_sum_rand_sequence )", R"(^#4 +0x[0-9a-f]+ in do_read_stress )",
        R"(^#5 +0x[0-9a-f]+ in main \(\))"},
       130,
       "run ended: killed"},
      {"arm_breakpoint_and_steps",
       stress_image(),
       {},
       {"stepi", "x/i $pc", "break TARN_Open", "continue", "p/x $cpsr & 0x20", "x/i $pc", "stepi",
        "x/i $pc", "kill"},
       {R"(^=> 0x10000004 <_start\+4>)", R"(^Breakpoint 1, TARN_Open \(\) at .*syscall\.S)",
        R"(= 0x0$)", R"(^=> 0x[0-9a-f]+ <TARN_Open>:.*0xe6000390)",
        R"(^=> 0x[0-9a-f]+ <TARN_Open\+4>:\s+bx\s+lr)"},
       130,
       "device time 10.0"},  // stopped in the kernel's open: the first sleep is over
      {"continue_to_the_end",
       target_image("md5_test"),
       {},
       {"continue"},
       {R"(^\[Inferior 1 \(Remote target\) exited normally\])"},
       0,
       "run ended: main-returned"},
      {"window_store_fault",
       target_image("window_store"),
       {},
       {"continue", "continue"},
       {R"(^Program received signal SIGSEGV)",
        R"(^0x10000048 in main \(\) at .*window_store\.cpp:7)", R"(exited with code 05)"},
       5,
       "byte store to 0x01000001 in the word-only window at pc=0x10000048"},
      {"undefined_instruction",
       undefined_image(),
       {},
       {"continue", "p $r0", "continue"},
       {R"(^Program received signal SIGILL)", R"(^0x10000004 in )", R"(= 1$)",
        R"(exited with code 06)"},
       6,
       "undefined instruction at pc=0x10000004"},
      {"fault_stops_at_its_instruction",
       unmapped_read_image(),
       {},
       {"continue", "x/i $pc", "p $r0", "continue"},
       {R"(^Program received signal SIGSEGV)", R"(^=> 0x1000000c:\s+ldr\s+r2, \[r1\])", R"(= 2$)",
        R"(exited with code 06)"},
       6,
       "read of 4 bytes from unmapped address 0x30000000 at pc=0x1000000C"},
      // The JIT core runs at full speed under gdb: a fault is shown from a
      // replay to just before the faulting instruction, with the registers
      // of that moment, and the run then ends as usual.
      {"fault_shows_the_registers_before_it",
       mid_block_fault_image(),
       {},
       {"continue", "x/i $pc", "p $r0", "p $r3", "continue"},
       {R"(^Program received signal SIGSEGV)", R"(^=> 0x10000008:\s+ldr\s+r2, \[r1\])", R"(= 1$)",
        R"(= 0$)", R"(exited with code 06)"},
       6,
       "read of 4 bytes from unmapped address 0x30000000 at pc=0x10000008"},
      {"fault_in_a_loop_shows_its_round",
       loop_fault_image(),
       {},
       {"continue", "x/i $pc", "p $r2", "p/x $r1", "continue"},
       {R"(^Program received signal SIGSEGV)", R"(^=> 0x10000008:\s+ldr\s+r0, \[r1\])", R"(= 2$)",
        R"(= 0x30000000$)", R"(exited with code 06)"},
       6,
       "read of 4 bytes from unmapped address 0x30000000 at pc=0x10000008"},
      {"fault_shows_the_registers_before_it_recorded",
       mid_block_fault_image(),
       {"--record"},
       {"continue", "x/i $pc", "p $r0", "p $r3", "continue"},
       {R"(^Program received signal SIGSEGV)", R"(^=> 0x10000008:\s+ldr\s+r2, \[r1\])", R"(= 1$)",
        R"(= 0$)", R"(exited with code 06)"},
       6,
       "read of 4 bytes from unmapped address 0x30000000 at pc=0x10000008"},
      {"fault_in_a_loop_shows_its_round_recorded",
       loop_fault_image(),
       {"--record"},
       {"continue", "x/i $pc", "p $r2", "p/x $r1", "continue"},
       {R"(^Program received signal SIGSEGV)", R"(^=> 0x10000008:\s+ldr\s+r0, \[r1\])", R"(= 2$)",
        R"(= 0x30000000$)", R"(exited with code 06)"},
       6,
       "read of 4 bytes from unmapped address 0x30000000 at pc=0x10000008"},
      {"monitor_commands",
       stress_image(),
       {},
       {"monitor help", "monitor console on", "monitor fault status=2@read:1",
        "monitor fault status=2@reed:1", "monitor fault no-disc", "monitor trace fault on",
        "break TARN_IoctlAsync", "continue", "stepi", "monitor status", "monitor stack",
        "monitor frob", "delete", "continue"},
       {R"(^monitor status +iterations, device time)", R"(^console text in gdb on$)",
        R"(^fault status=2@read:1 added$)", R"(^unknown target 'reed')",
        R"(^no-disc and short-disc act only when the run starts$)", R"(^trace fault on$)",
        R"(^\(DVDLowInit\) TARN_Open succeeded$)",  // the program's console, in gdb
        R"(^Breakpoint 1, TARN_IoctlAsync)", R"(^iterations 0 seen, 0 matched$)",
        R"(^device time 10\.000000 s$)", R"(^instructions [1-9][0-9]*$)",
        R"(^faults planned 1, fired 0$)", R"(^  status=2@read:1$)", R"(^pending events 1$)",
        R"(^  t=10000[0-9]+ us: disc request 2: command 0x70, 32 bytes into 0x[0-9a-f]{8}, completes to queue 0$)",
        R"(^stack high-water mark: [1-9][0-9]* bytes$)",
        R"(^unknown monitor command 'frob'; 'monitor help' lists them$)",
        R"(^ERROR - Read command had an error$)", R"(exited with code 01)"},
       1,
       "1 fault fired"},
      // Hardware watchpoints: gdb is stopped before the accessing instruction
      // and steps over it itself, so it shows the instruction done and the
      // pc of the next one; the device model's writes stop after their call.
      {"watchpoints",
       stress_image(),
       {},
       {"watch *(short *)((char *)&sleepQueue + 2)", "continue", "x/i $pc", "delete",
        "rwatch replyQueue", "continue", "delete", "watch diskID[5]", "continue", "delete",
        "awatch sleepQueue", "continue", "delete", "watch buf", "continue", "p/x buf[0]@4", "kill"},
       {R"(^Hardware watchpoint 1: \*\(short \*\)\(\(char \*\)&sleepQueue \+ 2\)$)",
        R"(^Old value = 0$)",
        R"(^New value = 1$)",
        R"(^main \(\) at .*stress_read_dorn\.cpp:120$)",
        R"(^=> 0x100002a0 <main\(\)\+36>:\s+cmp\s+r0, #0)",
        R"(^Hardware read watchpoint 2: replyQueue$)",
        R"(^Value = 0$)",
        R"(^0x100003d0 in .*exchange .*request=112.* at .*dvd_commands\.cpp:15$)",
        R"(^tarnsim: the device model wrote 32 bytes at 0x10023440 in TARN_ReceiveMessage$)",
        R"(^Hardware watchpoint 3: diskID\[5\]$)",
        R"(^Old value = 0 '\\000'$)",
        R"(^New value = 11 '\\v'$)",
        R"(^0x100003ee in .*exchange .*dvd_commands\.cpp:24$)",
        R"(^Hardware access \(read/write\) watchpoint 4: sleepQueue$)",
        R"(^Value = 1$)",
        R"(^0x100001b0 in doSleep \(seconds=2\))",
        R"(^tarnsim: the device model wrote 1024 bytes at 0x10023040 in TARN_ReceiveMessage$)",
        R"(^Hardware watchpoint 5: buf$)",
        R"(^Old value = )",
        R"(^New value = )",
        R"(^0x10000490 in .*exchange \(dataRead=true.*request=168)",
        R"(^\$1 = \{0xc2, 0xe7, 0x77, 0x4d\}$)",
        R"(killed)"},
       130,
       "iterations 2 seen, 1 matched"},
      // gdb offers the second half of a Thumb BL pair as a line's location
      // (0x100002d0, in main): a breakpoint there stops, and the run goes on
      // intact.
      {"breakpoint_on_a_bl_pair_second_half",
       stress_image(),
       {"--iterations", "2"},
       {"x/2i 0x100002ce", "break *0x100002d0", "continue", "p/x $pc", "delete", "continue"},
       {R"(^   0x100002ce <main\(\)\+82>:\s+bl\s+0x[0-9a-f]+ <__TARN_Open_from_thumb>)",
        R"(^Breakpoint 1, 0x100002d0 in main \(\))", R"(= 0x100002d0$)", R"(exited normally)"},
       0,
       "iterations 2 seen, 2 matched"},
      // run and monitor reset start the program again on a fresh model:
      // the fault added before is gone, time and count start from zero, and
      // the first run's stop comes again at the same device time.
      {"run_and_reset_start_afresh",
       stress_image(),
       {},
       {"break do_read_stress", "continue", "monitor fault status=2@read:1", "monitor status",
        "run", "monitor status", "monitor reset", "maint flush register-cache", "p $pc",
        "monitor status", "continue", "bt 1", "kill"},
       {R"(^Breakpoint 1, do_read_stress)", R"(^device time 10\.000104 s$)",
        R"(^faults planned 1, fired 0$)", R"(^Breakpoint 1, do_read_stress)",
        R"(^device time 10\.000104 s$)", R"(^faults planned 0, fired 0$)",
        R"(^the program starts again from its first instruction$)", R"(= .*0x10000000 <_start>$)",
        R"(^device time 0\.000000 s$)", R"(^instructions 0$)", R"(^Breakpoint 1, do_read_stress)",
        R"(^#0 +do_read_stress)", R"(killed)"},
       130,
       "iterations 0 seen, 0 matched",
       true},
      // load writes the image's sections back over a changed word, and the
      // program then runs from the entry as loaded.
      {"load_writes_the_sections",
       stress_image(),
       {"--iterations", "1"},
       {"set var *(int *)do_read_stress = 0", "x/xw do_read_stress", "load", "x/xw do_read_stress",
        "p $pc", "continue"},
       {R"(<do_read_stress\(s32\)>:\s+0x00000000$)", R"(^Loading section \.text, size 0x)",
        R"(^Loading section \.rodata, size 0x)", R"(^Start address 0x10000000, load size)",
        R"(<do_read_stress\(s32\)>:\s+0x(?!00000000)[0-9a-f]{8}$)", R"(= .*0x10000000 <_start>$)",
        R"(exited normally)"},
       0,
       "iterations 1 seen, 1 matched",
       true},
      {"detach_runs_to_the_end",
       target_image("md5_test"),
       {},
       {"break md5_append", "continue", "detach"},
       {R"(^Breakpoint 1, md5_append)", R"(Remote target\) detached)"},
       0,
       "run ended: main-returned"},
      {"iterations_limit_ends_as_usual",
       stress_image(),
       {"--iterations", "1"},
       {"continue"},
       {R"(exited normally)"},
       0,
       "iterations 1 seen, 1 matched"},
  };
}

// Going back, on the core whose steps and runs count alike: the registers,
// memory and device state after each reverse command are those the forward
// run had at that point.
std::vector<Session> reverse_sessions() {
  return {
      {"reverse_execution",
       stress_image(),
       {},
       {"break md5_append",
        "continue",
        "stepi",
        "stepi",
        "p/x $r4",
        "reverse-stepi",
        "reverse-stepi",
        "p $pc",
        "monitor status",
        "continue",
        "reverse-continue",
        "monitor status",
        "delete",
        "reverse-finish",
        "next",
        "reverse-next",
        "reverse-step",
        "bt 1",
        "watch diskID[5]",
        "reverse-continue",
        "p diskID[5]",
        "reverse-stepi",
        "monitor status",
        "delete",
        "reverse-continue",
        "reverse-stepi",
        "kill"},
       {R"(^Breakpoint 1, md5_append )", R"(^0x10001de4\s+408\s)", R"(= 0x400$)",
        R"(^Breakpoint 1, md5_append )",  // back at its entry
        R"(= .*0x10001de0 <md5_append)", R"(^instructions 20084$)",
        // the second call, then back to the first
        R"(^Breakpoint 1, md5_append .*data=0x10023040 <buf> "6)",
        R"(^Breakpoint 1, md5_append .*data=0x10023040 <buf> "w108)", R"(^instructions 20084$)",
        R"(^0x10000544 in MD5_sum_disk_section )",  // reverse-finish: at the call
        // next, reverse-next (the optimised code's line order), then
        // reverse-step into the end of the call before
        R"(^23\s+md5_append\(&md5, buf)", R"(^25\s+offset \+= chunk;)",
        R"(^24\s+remaining -= chunk;)", R"(^433\s+if \(left != 0\) memcpy)",
        R"(^#0 +md5_append \(ctx=)",
        // the drive wrote diskID during the disc ID's receive: back before it
        R"(^Old value = 11 '\\v'$)", R"(^New value = 0 '\\000'$)",
        R"(^TARN_ReceiveMessage \(\) at .*syscall\.S)", R"(= 0 '\\000'$)",
        R"(^0x1000228c in __TARN_ReceiveMessage_from_thumb)", R"(^device time 10\.000000 s$)",
        R"(^instructions 4573$)", R"(^  t=10000104 us: disc request 2: )",
        R"(^No more reverse-execution history\.$)", R"(^_start \(\) at )",
        R"(^No more reverse-execution history\.$)", R"(killed)"},
       130,
       "device time 0.000000 s",
       false},
      // Going back, then starting again, then going back in the new run.
      {"reverse_then_run_again",
       stress_image(),
       {},
       {"break md5_append", "continue", "continue", "reverse-continue", "monitor status", "run",
        "monitor status", "continue", "reverse-stepi", "monitor status", "kill"},
       {R"(^instructions 20084$)", R"(^instructions 20084$)", R"(^instructions 33190$)",
        R"(killed)"},
       130,
       "iterations 1 seen, 0 matched",
       true},
  };
}

class GdbSession : public ::testing::TestWithParam<Session> {};

TEST_P(GdbSession, GivesTheExpectedLinesAndEnd) {
  const Session& s = GetParam();
  std::vector<std::string> args = s.tarnsim_args;
  args.push_back(s.image);
  Tarnsim sim(s.name, args);
  ASSERT_NE(sim.port(), 0) << sim.err();
  std::string out = run_gdb(s.image, sim.port(), s.commands, s.extended);
  expect_in_order(out, s.gdb_lines);
  EXPECT_EQ(sim.wait(), s.status) << sim.err();
  EXPECT_NE(sim.err().find(s.summary), std::string::npos) << sim.err();
}

// Every session on each core; going back on each core, and refused where
// it cannot be: with --realtime.
std::vector<Session> on_each_core() {
  std::vector<Session> all;
  for (const char* core : {"dynarmic", "unicorn"}) {
    for (Session s : sessions()) {
      s.name += std::string("_") + core;
      s.tarnsim_args.insert(s.tarnsim_args.begin(), {"--core", core});
      all.push_back(s);
    }
  }
  // Going back replays from the first instruction, or with --record from
  // the nearest snapshot of the process.
  for (const char* core : {"dynarmic", "unicorn"}) {
    for (Session s : reverse_sessions()) {
      s.name += std::string("_") + core;
      s.tarnsim_args.insert(s.tarnsim_args.begin(), {"--core", core});
      all.push_back(s);
      s.name += "_recorded";
      s.tarnsim_args.insert(s.tarnsim_args.begin(), "--record");
      all.push_back(s);
    }
  }
  {
    all.push_back({"no_reverse_execution_realtime",
                   stress_image(),
                   {"--core", "dynarmic", "--realtime"},
                   {"stepi", "reverse-stepi", "reverse-continue", "p $pc", "kill"},
                   {R"(^Target remote does not support this command\.$)",
                    R"(^Target remote does not support this command\.$)",
                    R"(= .*0x10000004 <_start\+4>)", R"(killed)"},
                   130,
                   "run ended: killed"});
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Table, GdbSession, ::testing::ValuesIn(on_each_core()),
                         [](const auto& info) { return info.param.name; });

// A client of our own: the raw protocol, without acks.
class Client {
 public:
  explicit Client(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Client() { close(); }
  bool connected() const { return connected_; }
  // A tarnsim that has gone (its watchdog, on a loaded machine) fails the
  // test, not the whole program by SIGPIPE.
  void send_raw(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  static std::string framed(const std::string& payload) {
    unsigned sum = 0;
    for (char c : payload) sum += static_cast<uint8_t>(c);
    char check[3];
    std::snprintf(check, sizeof check, "%02x", sum & 0xFF);
    return "$" + payload + "#" + check;
  }
  void send(const std::string& payload) { send_raw(framed(payload)); }
  // Sends requests of large replies without reading any, until tarnsim
  // takes no more: it is then blocked writing its replies.
  void flood() {
    std::string requests;
    for (int i = 0; i < 2000; ++i) requests += framed("m10000000,1ff8");
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    for (size_t off = 0; off < requests.size();) {
      ssize_t n = ::send(fd_, requests.data() + off, requests.size() - off, MSG_NOSIGNAL);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
  }
  // The next packet's body; "<timeout>" if none is whole within timeout_ms
  // (-1: no limit).
  std::string reply(int timeout_ms = -1) {
    static const std::regex packet(R"(\$([^#]*)#[0-9a-f]{2})");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      std::smatch m;
      if (std::regex_search(buffer_, m, packet)) {
        std::string body = m[1];
        buffer_ = m.suffix();
        return body;
      }
      if (timeout_ms >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
          return "<timeout>";
      }
      char buf[1024];
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return "<closed>";
      buffer_.append(buf, static_cast<size_t>(n));
    }
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string buffer_;
};

// The 0x03 sent a while after the continue, or in the same write as it (the
// server reads both at once). The stop must come without another packet from
// the client: the 2 s allow a loaded machine, not a latency target.
struct InterruptCase {
  const char* name;
  bool with_continue;
};

class GdbInterrupt : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(GdbInterrupt, StopsWithSigint) {
  Tarnsim sim(std::string("gdb_interrupt_") + GetParam().name, {stress_image()});
  ASSERT_NE(sim.port(), 0) << sim.err();
  Client c(sim.port());
  ASSERT_TRUE(c.connected());
  c.send("QStartNoAckMode");
  EXPECT_EQ(c.reply(), "OK");
  if (GetParam().with_continue) {
    c.send_raw(Client::framed("c") + "\x03");
  } else {
    c.send("c");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    c.send_raw("\x03");
  }
  std::string stop = c.reply(2000);
  EXPECT_TRUE(std::regex_match(stop, std::regex("T020f:[0-9a-f]{8};thread:1;"))) << stop;
  // The program stays where it stopped.
  c.send("p0f");
  EXPECT_EQ(c.reply(), stop.substr(6, 8));
  c.send("vKill;1");
  EXPECT_EQ(c.reply(), "OK");
  EXPECT_EQ(sim.wait(), 130);
  EXPECT_NE(sim.err().find("run ended: killed"), std::string::npos) << sim.err();
}

INSTANTIATE_TEST_SUITE_P(When, GdbInterrupt,
                         ::testing::Values(InterruptCase{"AfterTheContinue", false},
                                           InterruptCase{"WithTheContinue", true}),
                         [](const auto& info) { return std::string(info.param.name); });

std::string hex_text(const std::string& text) {
  std::string out;
  char b[3];
  for (unsigned char c : text) {
    std::snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out;
}

// Requests at and past the limits get error replies, the server and the
// core stay well, and the program still runs, watched, and stops on 0x03.
class GdbHostile : public ::testing::TestWithParam<std::string> {};

TEST_P(GdbHostile, WatchpointAndMonitorRequestsPastTheLimitsGetErrors) {
  Tarnsim sim("gdb_hostile_" + GetParam(), {"--core", GetParam(), stress_image()});
  ASSERT_NE(sim.port(), 0) << sim.err();
  Client c(sim.port());
  ASSERT_TRUE(c.connected());
  c.send("QStartNoAckMode");
  EXPECT_EQ(c.reply(), "OK");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Z2,0,100000", "OK"},          // 1 MiB of the word-only window
      {"Z4,fffff000,1000", "OK"},     // the last page, unmapped
      {"Z3,fffff000,1001", "E01"},    // past the 32-bit space
      {"Z2,10023000,100001", "E01"},  // longer than 1 MiB
      {"Z2,10023000,-4", "E01"},
      {"qRcmd,00", "E01"},  // a NUL is no command
      {"qRcmd," + hex_text("fault " + std::string(3000, 'x')), "E01"},
  };
  for (const auto& [packet, want] : cases) {
    c.send(packet);
    std::string got = c.reply();
    while (got.size() > 1 && got[0] == 'O' && got != "OK") got = c.reply();  // its text
    EXPECT_EQ(got, want) << packet;
  }
  // 64 watchpoints in all, then refusals.
  int accepted = 0, refused = 0;
  for (int i = 0; i < 70; ++i) {
    char packet[32];
    std::snprintf(packet, sizeof packet, "Z2,%x,4", 0x10000000 + 8 * i);
    c.send(packet);
    std::string got = c.reply();
    accepted += got == "OK";
    refused += got == "E01";
  }
  EXPECT_EQ(accepted, 62);
  EXPECT_EQ(refused, 8);
  c.send("c");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  c.send_raw("\x03");
  EXPECT_TRUE(std::regex_match(c.reply(), std::regex("T020f:[0-9a-f]{8};thread:1;")));
  c.send("vKill;1");
  EXPECT_EQ(c.reply(), "OK");
  EXPECT_EQ(sim.wait(), 130);
}

INSTANTIATE_TEST_SUITE_P(Cores, GdbHostile, ::testing::Values("dynarmic", "unicorn"));

TEST(GdbServer, ClientThatGoesAwayEndsTheRunAsKilled) {
  Tarnsim sim("gdb_gone", {stress_image()});
  ASSERT_NE(sim.port(), 0) << sim.err();
  {
    Client c(sim.port());
    ASSERT_TRUE(c.connected());
    c.send("c");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the program runs
  }
  EXPECT_EQ(sim.wait(), 130);
  EXPECT_NE(sim.err().find("the debugger went away"), std::string::npos) << sim.err();
}

// A stop signal ends the run with its summary and status wherever tarnsim
// waits: for gdb to connect, for gdb's next request, or for a client that
// sends requests and reads none of the replies.
struct SignalCase {
  const char* name;
  int signal;
  enum { kNoClient, kIdleClient, kClientReadingNothing } client;
  int status;
  const char* summary;
};

void PrintTo(const SignalCase& s, std::ostream* os) { *os << s.name; }

class GdbSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(GdbSignal, EndsTheRunWithSummaryAndStatus) {
  const SignalCase& s = GetParam();
  Tarnsim sim(std::string("gdb_signal_") + s.name, {stress_image()});
  ASSERT_NE(sim.port(), 0) << sim.err();
  std::unique_ptr<Client> c;
  if (s.client != SignalCase::kNoClient) {
    c = std::make_unique<Client>(sim.port());
    ASSERT_TRUE(c->connected());
    c->send("QStartNoAckMode");
    EXPECT_EQ(c->reply(), "OK");
  }
  if (s.client == SignalCase::kClientReadingNothing) c->flood();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  sim.signal(s.signal);
  EXPECT_EQ(sim.wait(), s.status) << sim.err();
  EXPECT_NE(sim.err().find(s.summary), std::string::npos) << sim.err();
  EXPECT_NE(sim.err().find("run ended: interrupted"), std::string::npos) << sim.err();
}

INSTANTIATE_TEST_SUITE_P(
    Table, GdbSignal,
    ::testing::Values(SignalCase{"term_waiting_for_gdb", SIGTERM, SignalCase::kNoClient, 143,
                                 "interrupted by SIGTERM while waiting for gdb to connect"},
                      SignalCase{"int_waiting_for_gdb", SIGINT, SignalCase::kNoClient, 130,
                                 "interrupted by SIGINT while waiting for gdb to connect"},
                      SignalCase{"int_stopped_in_gdb", SIGINT, SignalCase::kIdleClient, 130,
                                 "interrupted by SIGINT while stopped in the debugger"},
                      SignalCase{"term_client_reads_nothing", SIGTERM,
                                 SignalCase::kClientReadingNothing, 143,
                                 "interrupted by SIGTERM while stopped in the debugger"}),
    [](const auto& info) { return std::string(info.param.name); });

// With --record, going back moves the program to another process; a stop
// signal to tarnsim still ends the run there, with its summary and status,
// and the snapshots go with it.
TEST(GdbServer, SignalAfterGoingBackEndsTheRunWhereItIs) {
  Tarnsim sim("gdb_signal_recorded", {"--record", stress_image()});
  ASSERT_NE(sim.port(), 0) << sim.err();
  Client c(sim.port());
  ASSERT_TRUE(c.connected());
  c.send("QStartNoAckMode");
  EXPECT_EQ(c.reply(), "OK");
  for (const char* packet : {"s", "s", "bs"}) {
    c.send(packet);
    EXPECT_EQ(c.reply().substr(0, 3), "T05") << packet;
  }
  c.send("pf");
  EXPECT_EQ(c.reply(), "10000004");  // one instruction from the start
  sim.signal(SIGINT);
  EXPECT_EQ(sim.wait(), 130) << sim.err();
  EXPECT_NE(sim.err().find("interrupted by SIGINT while stopped in the debugger"),
            std::string::npos)
      << sim.err();
}

// A long replay going back (a reverse continue with nothing to stop at
// replays the whole run so far: from the first instruction, or with
// --record snapshot by snapshot, each in another process) is answered
// promptly when gdb interrupts it, and the session goes on from where the
// replay stood; a stop signal to tarnsim then ends the run with gdb told.
// The latency is kept as the test's "answered_ms" property, not asserted:
// a time limit fails on a loaded machine. The replies after it may take their time (a
// reverse step on the Unicorn core replays for seconds).
// The instructions run so far, from `monitor status` while stopped.
uint64_t instructions_run(Client& c) {
  c.send("qRcmd," + hex_text("status"));
  std::string text;
  for (std::string r = c.reply(30000); !r.empty() && r[0] == 'O' && r != "OK"; r = c.reply(30000)) {
    for (size_t i = 1; i + 1 < r.size(); i += 2) {
      text += static_cast<char>(std::stoi(r.substr(i, 2), nullptr, 16));
    }
  }
  std::smatch m;
  if (!std::regex_search(text, m, std::regex("instructions ([0-9]+)"))) return 0;
  return std::stoull(m[1].str());
}

struct ReplayStopCase {
  const char* name;
  std::vector<std::string> args;
  bool signal;  // SIGINT to tarnsim instead of gdb's interrupt
};

void PrintTo(const ReplayStopCase& c, std::ostream* os) { *os << c.name; }

class GdbReplayStop : public ::testing::TestWithParam<ReplayStopCase> {};

TEST_P(GdbReplayStop, IsAnsweredPromptly) {
  const ReplayStopCase& rc = GetParam();
  std::vector<std::string> args = rc.args;
  args.push_back(stress_image());
  Tarnsim sim(std::string("gdb_replay_stop_") + rc.name, args);
  ASSERT_NE(sim.port(), 0) << sim.err();
  Client c(sim.port());
  ASSERT_TRUE(c.connected());
  c.send("QStartNoAckMode");
  EXPECT_EQ(c.reply(), "OK");
  // Forward by instructions, not by time, so that the replay back (the same
  // work) is still running when the interrupt comes 300 ms into it however
  // loaded the machine is: about a second of either core's work.
  const bool unicorn = std::find(rc.args.begin(), rc.args.end(), "unicorn") != rc.args.end();
  const uint64_t forward = unicorn ? 100'000'000 : 3'000'000'000;
  uint64_t ran = 0;
  for (int round = 0; round < 120 && ran < forward; ++round) {
    c.send("c");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    c.send_raw("\x03");
    ASSERT_EQ(c.reply(30000).substr(0, 3), "T02");
    ran = instructions_run(c);
  }
  ASSERT_GE(ran, forward);
  c.send("bc");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto asked = std::chrono::steady_clock::now();
  if (rc.signal) {
    sim.signal(SIGINT);
  } else {
    c.send_raw("\x03");
  }
  const std::string stop = c.reply(30000);
  const auto answered = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - asked);
  ::testing::Test::RecordProperty("answered_ms", static_cast<int>(answered.count()));
  if (rc.signal) {
    EXPECT_EQ(stop, "W82");  // exited with 130
    EXPECT_EQ(sim.wait(), 130) << sim.err();
    EXPECT_NE(sim.err().find("run ended: interrupted"), std::string::npos) << sim.err();
    return;
  }
  ASSERT_TRUE(std::regex_match(stop, std::regex("T020f:[0-9a-f]{8};thread:1;"))) << stop;
  c.send("p0f");
  EXPECT_EQ(c.reply(30000), stop.substr(6, 8));  // the replay's pc
  c.send("s");
  EXPECT_EQ(c.reply(30000).substr(0, 3), "T05");
  c.send("bs");
  EXPECT_EQ(c.reply(30000).substr(0, 3), "T05");
  c.send("p0f");
  EXPECT_EQ(c.reply(30000), stop.substr(6, 8));  // one step forward and back
  c.send("vKill;1");
  EXPECT_EQ(c.reply(30000), "OK");
  EXPECT_EQ(sim.wait(), 130);
  EXPECT_NE(sim.err().find("run ended: killed"), std::string::npos) << sim.err();
}

INSTANTIATE_TEST_SUITE_P(
    Table, GdbReplayStop,
    ::testing::Values(
        ReplayStopCase{"interrupt_dynarmic", {"--core", "dynarmic"}, false},
        ReplayStopCase{"interrupt_dynarmic_recorded", {"--core", "dynarmic", "--record"}, false},
        ReplayStopCase{"interrupt_unicorn", {"--core", "unicorn"}, false},
        ReplayStopCase{"interrupt_unicorn_recorded", {"--core", "unicorn", "--record"}, false},
        ReplayStopCase{"sigint_dynarmic", {"--core", "dynarmic"}, true},
        ReplayStopCase{"sigint_dynarmic_recorded", {"--core", "dynarmic", "--record"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A client that floods requests, reads nothing and then goes away ends the
// run as killed: the blocked writes notice it.
TEST(GdbServer, ClientReadingNothingThatGoesAwayEndsTheRun) {
  Tarnsim sim("gdb_flood_gone", {stress_image()});
  ASSERT_NE(sim.port(), 0) << sim.err();
  {
    Client c(sim.port());
    ASSERT_TRUE(c.connected());
    c.send("QStartNoAckMode");
    EXPECT_EQ(c.reply(), "OK");
    c.flood();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(sim.wait(), 130);
  EXPECT_NE(sim.err().find("the debugger went away"), std::string::npos) << sim.err();
}

}  // namespace
