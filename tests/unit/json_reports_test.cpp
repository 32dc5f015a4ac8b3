// Every JSON report a command writes, checked against its table in
// docs/json-reports.md: each documented field present (unless "or absent")
// with its documented type, and no field the table does not list, so the
// document and the commands cannot drift apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "reference/log_synth.h"
#include "reference/stream.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// One table row's type cell, taken apart: "integer or null" becomes type integer with nullable
// set.
struct Field {
  std::string type;  // string, integer, number, boolean, array, object, map
  // Two separate permissions: nullable lets the key hold null, optional lets the key be left out.
  // An optional field that is present with null still fails unless it is nullable too.
  bool nullable = false, optional = false;
};
using Schema = std::map<std::string, Field>;  // by path: a, a.b, a[].b

// The tables of the document, by the report id of their marker line.
std::map<std::string, Schema> load_schemas() {
  // A throw here leaves the static in check_report uninitialised, so the next report checked tries
  // the load again.
  std::ifstream in(DORN_JSON_DOC);
  if (!in) throw std::runtime_error("cannot open " DORN_JSON_DOC);
  std::map<std::string, Schema> out;
  // The marker has to be the whole line, whereas a row is matched only through its second cell, so
  // further columns are free text.
  static const std::regex marker(R"(^<!-- report: (\w+) -->$)");
  static const std::regex row(R"(^\| `([^`]+)` \| ([a-z ]+) \|)");
  std::string line, current;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_match(line, m, marker)) {
      current = m[1];
    } else if (!current.empty() && std::regex_search(line, m, row)) {
      std::string type = m[2];
      Field f;
      for (const char* suffix : {" or null", " or absent"}) {
        if (auto at = type.find(suffix); at != std::string::npos) {
          (std::string(suffix) == " or null" ? f.nullable : f.optional) = true;
          type.erase(at);
        }
      }
      f.type = type;
      // Keyed by the full path, so a path listed twice under one report keeps its last row.
      out[current][m[1]] = f;
    } else if (line.empty() || line[0] != '|') {
      // Header and separator lines begin with '|' and leave the table open; a blank line or prose
      // closes it. The marker must therefore stand directly above its table, with no blank line
      // between.
      current.clear();
    }
  }
  return out;
}

// A whole number satisfies both integer and number, but 1.0 is not an integer. Object and map are
// the same JSON type here; they differ in check_object, which looks inside objects only.
bool has_type(const json& v, const std::string& type) {
  if (type == "string") return v.is_string();
  if (type == "integer") return v.is_number_integer();
  if (type == "number") return v.is_number();
  if (type == "boolean") return v.is_boolean();
  if (type == "array") return v.is_array();
  if (type == "object" || type == "map") return v.is_object();
  // A type name not listed above matches nothing, so a misspelt one in the document fails wherever
  // the field has a value.
  return false;
}

// The failures of one object against the schema, its fields at `prefix`.
void check_object(const json& j, const Schema& schema, const std::string& prefix,
                  std::vector<std::string>* failures) {
  // First pass, from the report to the table. The prefix is empty at the top, "cpu." inside an
  // object field cpu, and "errors[]." for the elements of an array errors.
  for (const auto& [key, value] : j.items()) {
    const std::string path = prefix + key;
    const auto it = schema.find(path);
    if (it == schema.end()) {
      failures->push_back("undocumented field " + path);
      continue;
    }
    const Field& f = it->second;
    // Null is settled before the type, as it would match none of them, and it is not entered: a
    // null object owes none of its documented fields.
    if (value.is_null()) {
      if (!f.nullable) failures->push_back(path + " is null");
      continue;
    }
    if (!has_type(value, f.type)) {
      failures->push_back(path + " is not " + f.type + ": " + value.dump());
      continue;
    }
    // A map is not entered, so its keys may be anything.
    if (f.type == "object") check_object(value, schema, path + ".", failures);
    // Only elements that are objects are compared; scalars in an array pass unchecked, and an
    // empty array proves nothing about its element rows.
    if (f.type == "array")
      for (const json& e : value)
        if (e.is_object()) check_object(e, schema, path + "[].", failures);
  }
  // Documented fields of this level that are missing.
  for (const auto& [path, f] : schema) {
    if (!path.starts_with(prefix) || f.optional) continue;
    // What remains after the prefix names a field of this level only if it has no further '.' or
    // '['. From the top, "cpu.instructions" is passed over; it is required once the cpu object
    // itself is visited with prefix "cpu.", so leaving out an optional parent does not also report
    // its children.
    const std::string rest = path.substr(prefix.size());
    if (rest.find_first_of(".[") == std::string::npos && !j.contains(rest))
      failures->push_back("missing field " + path);
  }
}

// An empty result means the report matches. The document is read once, on the first call, and
// shared by the later ones.
std::vector<std::string> check_report(const std::string& report, const json& j) {
  static const std::map<std::string, Schema> schemas = load_schemas();
  const auto it = schemas.find(report);
  // A report without a table is a failure, so a renamed marker cannot make its check pass
  // silently.
  if (it == schemas.end()) return {"no table for " + report + " in " DORN_JSON_DOC};
  std::vector<std::string> failures;
  if (!j.is_object()) return {"not an object: " + j.dump()};
  check_object(j, it->second, "", &failures);
  return failures;
}

// Runs a shell command; its standard output.
std::string output_of(const std::string& command) {
  // Standard error is dropped so that it cannot mix with the JSON. The exit status is ignored as
  // well: a command that reports a failure still has its output checked.
  std::FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return {};
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

// Where a field stands out of the documented order, or empty: the leading
// fields first (tool, command, version, revision, schema, those present),
// then the others in alphabetical order, in nested objects too.
std::string order_problem(const nlohmann::ordered_json& j, bool top) {
  if (j.is_array()) {
    for (const auto& e : j)
      if (std::string p = order_problem(e, false); !p.empty()) return p;
    return {};
  }
  if (!j.is_object()) return {};
  // Insertion order, which for ordered_json is the order in the text.
  std::vector<std::string> keys;
  for (const auto& [key, value] : j.items()) {
    keys.push_back(key);
    // The path grows from the inside out: y before x within a gives "a.field y where x belongs".
    if (std::string p = order_problem(value, false); !p.empty()) return p.insert(0, key + '.');
  }
  std::vector<std::string> want;
  if (top) {
    // Header names are special at the top level only; a nested "version" sorts with its
    // neighbours.
    for (const char* k : {"tool", "command", "version", "revision", "schema"})
      if (j.contains(k)) want.emplace_back(k);
  }
  std::vector<std::string> rest;
  for (const std::string& k : keys)
    if (std::find(want.begin(), want.end(), k) == want.end()) rest.push_back(k);
  // Plain byte order, in which capitals and '_' come before small letters.
  std::sort(rest.begin(), rest.end());
  want.insert(want.end(), rest.begin(), rest.end());
  // want is a rearrangement of keys, so both have the same length. For tool, b, a it is tool, a,
  // b, and the answer is "field b where a belongs".
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i] != want[i]) return "field " + keys[i] + " where " + want[i] + " belongs";
  return {};
}

// A report's text, parsed, once its fields are found in the documented order.
json parse_report(const std::string& text) {
  // Parsed twice because plain json sorts its keys and would hide the order. Text that is empty or
  // malformed throws here, which fails the calling test.
  const auto ordered = nlohmann::ordered_json::parse(text);
  const std::string problem = order_problem(ordered, true);
  EXPECT_TRUE(problem.empty()) << problem << "\nin " << text.substr(0, 400);
  return json::parse(text);
}

// A file that cannot be opened reads as empty text, so a report that was never written ends in a
// parse error.
json read_json(const fs::path& path) {
  std::ifstream in(path);
  return parse_report(std::string(std::istreambuf_iterator<char>(in), {}));
}

// The defaults are values that fail, so an absent field is reported like a wrong one.
void expect_header(const json& j, const std::string& tool, int schema) {
  EXPECT_EQ(j.value("tool", ""), tool);
  EXPECT_EQ(j.value("schema", 0), schema);
  EXPECT_FALSE(j.value("version", "").empty());
}

// A macro, so that a failure names the line of the calling test. On failure j is evaluated a
// second time for the message; where j is a command's output, that command runs again.
#define EXPECT_MATCHES(report, j)                                                                  \
  do {                                                                                             \
    const auto failures = check_report(report, j);                                                 \
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures) << "\nin " << (j).dump(2); \
  } while (0)

// The checker itself: what it must refuse, on the digest table.
TEST(JsonReports, CheckerRefusesWhatTheTableDoesNotAllow) {
  // The values only need the right types, so an empty revision and a two-digit digest will do.
  const json good = {{"tool", "refdisc"}, {"command", "digest"}, {"version", "1"},
                     {"revision", ""},    {"schema", 1},         {"offset", 0},
                     {"start", 0},        {"size", 32},          {"digest", "00"}};
  EXPECT_TRUE(check_report("digest", good).empty());
  struct Case {
    const char* what;
    json report;
  };
  std::vector<Case> cases = {
      {"an extra field", good},
      {"a missing field", good},
      {"a wrong type", good},
      {"a null where none may be", good},
  };
  // Each case starts as a copy of the good report and is broken in one way; the indices follow the
  // list above.
  cases[0].report["extra"] = 1;
  cases[1].report.erase("digest");
  cases[2].report["size"] = "32";
  cases[3].report["start"] = nullptr;
  for (const Case& c : cases) EXPECT_FALSE(check_report("digest", c.report).empty()) << c.what;

  // The order: the header first, the rest sorted, nested objects too.
  EXPECT_EQ(order_problem(nlohmann::ordered_json::parse(
                              R"({"tool":1,"version":1,"schema":1,"a":1,"b":{"x":1,"y":2}})"),
                          true),
            "");
  EXPECT_NE(order_problem(nlohmann::ordered_json::parse(R"({"schema":1,"tool":1})"), true), "");
  EXPECT_NE(order_problem(nlohmann::ordered_json::parse(R"({"tool":1,"b":1,"a":1})"), true), "");
  EXPECT_NE(order_problem(nlohmann::ordered_json::parse(R"({"tool":1,"a":{"y":1,"x":1}})"), true),
            "");
}

#ifdef HOST_BUILD_PATH
TEST(JsonReports, RunReportOfTheHostBuild) {
  tarn::test::ScratchDir dir("json-reports");
  output_of(std::string(HOST_BUILD_PATH) + " --iterations 1 --quiet --report " +
            (dir / "run.json").string() + " --log " + (dir / "console.log").string());
  const json j = read_json(dir / "run.json");
  expect_header(j, "stress_read_dorn_host", 1);
  // The default is the opposite of what is expected, so a report without the field fails too.
  EXPECT_EQ(j.value("passed", false), true);
  EXPECT_MATCHES("run", j);

  // A failing run, with a fault fired: lists filled, the verdict's reason.
  output_of(std::string(HOST_BUILD_PATH) + " --quiet --fault status=2@read:1 --report " +
            (dir / "failed.json").string());
  const json failed = read_json(dir / "failed.json");
  EXPECT_EQ(failed.value("passed", true), false);
  EXPECT_EQ(failed.value("verdict", ""), "failed");
  EXPECT_EQ(failed.value("decided_by", ""), "strings-differ");
  EXPECT_MATCHES("run", failed);
}
#endif

#ifdef TARNSIM_PATH
TEST(JsonReports, RunReportOfTheEmulator) {
  tarn::test::ScratchDir dir("json-reports");
  output_of(std::string(TARNSIM_PATH) + " " DORN_APP_IMAGE " --iterations 1 --quiet --report " +
            (dir / "run.json").string());
  const json j = read_json(dir / "run.json");
  expect_header(j, "tarnsim", 1);
  EXPECT_TRUE(j["cpu"]["instructions"].is_number_integer());
  EXPECT_MATCHES("run", j);
}
#endif

TEST(JsonReports, RefdiscSubcommands) {
  tarn::test::ScratchDir dir("json-reports");
  const std::string refdisc = REFDISC_PATH;
  const std::string image = (dir / "disc.img").string();
  const json master =
      parse_report(output_of(refdisc + " master --json --size " +
                             std::to_string(tarn::reference::kBytesNeeded) + " " + image));
  expect_header(master, "refdisc", 1);
  EXPECT_MATCHES("master", master);

  // Reads the image that master has just written, so the order of these steps matters.
  const json verify = parse_report(output_of(refdisc + " verify --json " + image));
  EXPECT_EQ(verify.value("passed", false), true);
  EXPECT_MATCHES("verify", verify);
  // A differing, short dump fills the optional parts.
  {
    // Opened for both reading and writing so the rest of the image is kept. The inner scope closes
    // the stream, putting the byte on disk before the resize and the next verify.
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(5000);
    f.put('\x5a');
  }
  // Cuts the image to 1,048,576 bytes; the byte changed at 5000 lies within what is kept.
  fs::resize_file(image, 1 << 20);
  const json differs = parse_report(output_of(refdisc + " verify --json " + image));
  EXPECT_EQ(differs.value("passed", true), false);
  // Makes sure the object is there, since its nested rows are only checked when it is.
  EXPECT_TRUE(differs["first_difference"].is_object());
  EXPECT_MATCHES("verify", differs);

  EXPECT_MATCHES("digest", parse_report(output_of(refdisc + " digest --json 0 32")));
  EXPECT_MATCHES("sections", parse_report(output_of(refdisc + " sections --json --count 2")));

  const fs::path log = dir / "console.log";
  // The temporary stream closes at the end of the statement, so the log is complete before check
  // reads it.
  std::ofstream(log, std::ios::binary)
      << tarn::reference::synthesize_log({.matched = 1, .failing = true});
  const json checked = parse_report(output_of(refdisc + " check --json " + log.string()));
  EXPECT_TRUE(checked["first_mismatch"].is_object());
  EXPECT_MATCHES("check", checked);
#ifdef HOST_BUILD_PATH
  // Error lines, from the real program with a failing read.
  const fs::path errors_log = dir / "errors.log";
  output_of(std::string(HOST_BUILD_PATH) + " --quiet --fault status=2@read:1 --log " +
            errors_log.string());
  const json errors = parse_report(output_of(refdisc + " check --json " + errors_log.string()));
  // An empty array would pass the schema without testing its element rows.
  EXPECT_FALSE(errors["errors"].empty());
  EXPECT_MATCHES("check", errors);
#endif
}

}  // namespace
