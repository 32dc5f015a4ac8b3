/* Runs the system scenarios of a table against one CPU of the simulated
   device. The command to run (the emulator with the device image, or the host
   build) is given after "--"; each scenario appends its platform options, and
   the runner adds --log, --quiet and --trace-file so that the console text and
   the trace land in files of a scratch directory. It then checks the exit
   status, the console text (a whole transcript, or lines in order, lines that
   must not appear, the exact end), trace lines in order, the console batch
   sizes and the summary on standard error. With --refdisc, every console
   text also goes through `refdisc check --json`, the program's strict
   grammar: it must be a genuine log of the test with no stray line, and the
   report must hold what the scenario's "log" entry gives (objects by their
   keys, arrays element by element). With --save the console texts are kept,
   and with --compare they are compared byte for byte with those that another
   CPU saved, so both CPUs must tell the same story. CTest runs one scenario
   per test (--only NAME) and runs the tests in parallel; run by hand without
   --only, the runner goes through the whole table in turn. The exit status
   is 0 when every scenario run passed, else 1. */
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/scratch_dir.h"

extern char** environ;

namespace tarn::system_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// clang-tidy's exception check follows json's noexcept constructors into
// their throwing branches, and so reports this struct's own.
// NOLINTNEXTLINE(bugprone-exception-escape)
struct Scenario {
  std::string name;
  std::vector<std::string> args;
  int status = 0;
  std::optional<std::string> transcript;  // file under the transcripts folder
  std::vector<std::string> lines;         // whole console lines, in order
  std::vector<std::string> absent;        // texts the console must not contain
  std::optional<std::string> ends_with;   // exact end of the console text
  std::vector<std::string> trace;         // regexes matching trace lines, in order
  std::vector<std::string> trace_absent;  // regexes no trace line may match
  std::vector<std::string> stderr_lines;  // regexes matching standard error lines, in order
  std::optional<unsigned> max_batch;      // longest console batch allowed
  json log;                               // what the log checker's report holds
};

struct Settings {
  fs::path table;
  fs::path transcripts;
  fs::path save;
  fs::path compare;
  fs::path refdisc;
  std::vector<std::string> only;
  unsigned timeout_s = 120;
  std::vector<std::string> command;
};

std::vector<std::string> strings(const json& j, const char* key) {
  std::vector<std::string> out;
  if (j.contains(key)) out = j.at(key).get<std::vector<std::string>>();
  return out;
}

std::vector<Scenario> load_table(const fs::path& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  json table = json::parse(in);
  std::vector<Scenario> out;
  for (const json& j : table.at("scenarios")) {
    Scenario s;
    s.name = j.at("name").get<std::string>();
    s.args = strings(j, "args");
    s.status = j.at("status").get<int>();
    if (j.contains("transcript")) s.transcript = j.at("transcript").get<std::string>();
    s.lines = strings(j, "lines");
    s.absent = strings(j, "absent");
    if (j.contains("ends_with")) s.ends_with = j.at("ends_with").get<std::string>();
    s.trace = strings(j, "trace");
    s.trace_absent = strings(j, "trace_absent");
    s.stderr_lines = strings(j, "stderr");
    if (j.contains("max_batch")) s.max_batch = j.at("max_batch").get<unsigned>();
    if (j.contains("log")) s.log = j.at("log");
    out.push_back(std::move(s));
  }
  return out;
}

using tarn::test::read_file;

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::string::size_type pos = 0;
  while (pos < text.size()) {
    auto nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return out;
}

// A text as a one-line literal, for failure messages.
std::string shown(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '"' || c == '\\')
      out += std::string("\\") + c;
    else
      out += c;
  }
  return out + "\"";
}

// Runs argv with standard output and error going to files; -1 on a timeout.
int run(const std::vector<std::string>& argv, const fs::path& out, const fs::path& err,
        unsigned timeout_s, std::string* problem) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> cargv;
  cargv.reserve(argv.size() + 1);
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    *problem = fmt::format("cannot start {}: {}", argv[0], std::strerror(rc));
    return -1;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  int wstatus = 0;
  while (waitpid(pid, &wstatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      *problem = fmt::format("no end within {} s", timeout_s);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  *problem = fmt::format("ended by signal {}", WTERMSIG(wstatus));
  return -1;
}

// Each pattern must match a line after the line the previous one matched.
void in_order(const std::vector<std::string>& lines, const std::vector<std::string>& patterns,
              const char* what, std::vector<std::string>* failures) {
  size_t next = 0;
  for (const auto& p : patterns) {
    std::regex re(p);
    size_t i = next;
    while (i < lines.size() && !std::regex_search(lines[i], re)) i++;
    if (i == lines.size()) {
      failures->push_back(fmt::format("{}: no line matching /{}/ after line {}", what, p, next));
      return;
    }
    next = i + 1;
  }
}

// Whether `got` holds `want`: an object each of want's keys with a value that
// holds want's, an array as many elements each holding want's, anything else
// equal. Differences go to failures, named by their path in the report.
void holds(const json& got, const json& want, const std::string& path,
           std::vector<std::string>* failures) {
  if (want.is_object() && got.is_object()) {
    for (const auto& [key, value] : want.items())
      holds(got.contains(key) ? got.at(key) : json(), value, fmt::format("{}.{}", path, key),
            failures);
  } else if (want.is_array() && got.is_array() && want.size() == got.size()) {
    for (std::size_t i = 0; i < want.size(); ++i)
      holds(got[i], want[i], fmt::format("{}[{}]", path, i), failures);
  } else if (got != want) {
    failures->push_back(fmt::format("log check: {} is {}, want {}", path, got.dump(), want.dump()));
  }
}

// The console through `refdisc check --json`: a genuine log of the test,
// and what the scenario expects of its report.
void check_log(const fs::path& dir, const Scenario& s, const Settings& settings,
               std::vector<std::string>* failures) {
  std::string problem;
  const int status = run({settings.refdisc.string(), "check", "--json", (dir / "console").string()},
                         dir / "check.json", dir / "check.err", settings.timeout_s, &problem);
  if (status < 0) {
    failures->push_back("log check: " + problem);
    return;
  }
  const json report = json::parse(read_file(dir / "check.json"), nullptr, false);
  if (report.is_discarded() || !report.is_object()) {
    failures->push_back(
        fmt::format("log check: refdisc check ended with status {} and no report", status));
    return;
  }
  if (report.value("genuine", false) != true) {
    const json& v = report["violation"];
    failures->push_back(
        v.is_object()
            ? fmt::format("log check: line {} \"{}\" is not what the program prints there ({})",
                          v.value("line", 0), v.value("found", ""), v.value("expected", ""))
            : std::string("log check: the console holds no line of the test"));
  }
  if (report.value("stray_lines", 0) != 0)
    failures->push_back(fmt::format("log check: {} stray lines", report.value("stray_lines", 0)));
  if (!s.log.is_null()) holds(report, s.log, "report", failures);
}

std::vector<std::string> check(const Scenario& s, const Settings& settings) {
  std::vector<std::string> failures;
  std::string tmpl = tarn::test::temp_root() + "/dorn-scenario-XXXXXX";
  if (!mkdtemp(tmpl.data()))
    return {"cannot make a scratch directory in " + tarn::test::temp_root()};
  fs::path dir(tmpl);

  std::vector<std::string> argv = settings.command;
  argv.insert(argv.end(), s.args.begin(), s.args.end());
  argv.insert(argv.end(), {"--log", (dir / "console").string(), "--trace-file",
                           (dir / "trace").string(), "--quiet"});

  std::string problem;
  int status = run(argv, dir / "stdout", dir / "stderr", settings.timeout_s, &problem);
  std::string console = read_file(dir / "console");
  std::vector<std::string> trace = split_lines(read_file(dir / "trace"));
  std::vector<std::string> err = split_lines(read_file(dir / "stderr"));
  std::vector<std::string> lines = split_lines(console);

  if (status < 0)
    failures.push_back(problem);
  else if (status != s.status)
    failures.push_back(fmt::format("exit status {}, want {}", status, s.status));

  if (s.transcript) {
    std::string want = read_file(settings.transcripts / *s.transcript);
    if (console != want) {
      auto wl = split_lines(want);
      size_t i = 0;
      while (i < lines.size() && i < wl.size() && lines[i] == wl[i]) i++;
      failures.push_back(fmt::format(
          "console differs from {} at line {}: got {}, want {}", *s.transcript, i + 1,
          i < lines.size() ? shown(lines[i]) : "<end>", i < wl.size() ? shown(wl[i]) : "<end>"));
    }
  }
  size_t next = 0;
  for (const auto& want : s.lines) {
    auto it = std::find(lines.begin() + static_cast<long>(std::min(next, lines.size())),
                        lines.end(), want);
    if (it == lines.end()) {
      failures.push_back(fmt::format("console: no line {} (in order)", shown(want)));
      break;
    }
    next = static_cast<size_t>(it - lines.begin()) + 1;
  }
  for (const auto& text : s.absent)
    if (console.find(text) != std::string::npos)
      failures.push_back(fmt::format("console contains {}", shown(text)));
  if (s.ends_with && !console.ends_with(*s.ends_with))
    failures.push_back(
        fmt::format("console ends with {}, want the end {}",
                    shown(console.substr(console.size() - std::min<size_t>(console.size(), 60))),
                    shown(*s.ends_with)));
  // A run that printed nothing (a refused command line) has no log to check.
  if (!settings.refdisc.empty() && (!console.empty() || !s.log.is_null()))
    check_log(dir, s, settings, &failures);
  in_order(trace, s.trace, "trace", &failures);
  for (const auto& p : s.trace_absent) {
    std::regex re(p);
    for (const auto& l : trace)
      if (std::regex_search(l, re)) {
        failures.push_back(fmt::format("trace: unwanted line {}", l));
        break;
      }
  }
  in_order(err, s.stderr_lines, "standard error", &failures);
  if (s.max_batch) {
    static const std::regex batch(R"( console batch len=(\d+) )");
    unsigned batches = 0;
    for (const auto& l : trace) {
      std::smatch m;
      if (!std::regex_search(l, m, batch)) continue;
      batches++;
      if (std::stoul(m[1]) > *s.max_batch) failures.push_back("console batch too long: " + l);
    }
    if (batches == 0) failures.push_back("no console batches traced (is --trace console given?)");
  }

  if (!settings.save.empty()) {
    std::ofstream(settings.save / (s.name + ".txt"), std::ios::binary) << console;
  }
  if (!settings.compare.empty()) {
    fs::path other = settings.compare / (s.name + ".txt");
    if (!fs::exists(other))
      failures.push_back("no console text of the other CPU at " + other.string());
    else if (read_file(other) != console)
      failures.push_back("console text differs from the other CPU's " + other.string());
  }

  if (failures.empty()) {
    fs::remove_all(dir);
  } else {
    failures.push_back("output kept in " + dir.string());
  }
  return failures;
}

int run_all(const Settings& settings) {
  std::vector<Scenario> table = load_table(settings.table);
  for (const auto& name : settings.only) {
    if (std::none_of(table.begin(), table.end(), [&](const Scenario& s) { return s.name == name; }))
      throw std::runtime_error("no scenario named " + name + " in " + settings.table.string());
  }
  if (!settings.only.empty()) {
    std::erase_if(table, [&](const Scenario& s) {
      return std::find(settings.only.begin(), settings.only.end(), s.name) == settings.only.end();
    });
  }
  if (!settings.save.empty()) fs::create_directories(settings.save);

  unsigned failed = 0;
  for (const Scenario& scenario : table) {
    auto t0 = std::chrono::steady_clock::now();
    std::vector<std::string> failures = check(scenario, settings);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (failures.empty()) {
      fmt::print("ok   {} ({:.1f} s)\n", scenario.name, secs);
    } else {
      failed++;
      fmt::print("FAIL {} ({:.1f} s)\n", scenario.name, secs);
      for (const auto& f : failures) fmt::print("       {}\n", f);
    }
    std::fflush(stdout);
  }
  fmt::print("{} of {} scenarios passed\n", table.size() - failed, table.size());
  return failed ? 1 : 0;
}

}  // namespace
}  // namespace tarn::system_test

int main(int argc, char** argv) {
  try {
    tarn::system_test::Settings s;
    CLI::App app{"Runs the system scenarios of a table against one CPU of the simulated device."};
    app.add_option("--table", s.table, "scenario table (JSON)")
        ->required()
        ->check(CLI::ExistingFile);
    app.add_option("--transcripts", s.transcripts, "folder of the expected transcripts");
    app.add_option("--save", s.save, "keep each scenario's console text in this folder");
    app.add_option("--compare", s.compare, "compare console texts with another CPU's saved ones");
    app.add_option("--only", s.only, "run only the named scenarios");
    app.add_option("--refdisc", s.refdisc, "check every console text with this refdisc command");
    app.add_option("--timeout", s.timeout_s, "seconds a scenario may take");
    app.add_option("command", s.command, "the simulator command and its fixed arguments")
        ->required();
    try {
      app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
      return app.exit(e) == 0 ? 0 : 64;
    }
    return tarn::system_test::run_all(s);
  } catch (const std::exception& e) {
    fmt::print(stderr, "scenario_runner: {}\n", e.what());
    return 65;
  }
}
