// The order of a JSON report's fields (docs/json-reports.md): the fields that
// say what the report is come first, in the given order (tool, command,
// version, revision, schema), then every other field in alphabetical order,
// inside nested objects too. nlohmann::json keeps its keys sorted; this
// copies the leading ones to the front of an order-keeping object.
#pragma once

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>

namespace tarn {

inline nlohmann::ordered_json leading_fields_first(const nlohmann::json& report,
                                                   std::initializer_list<const char*> leading) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const char* key : leading) {
    if (report.contains(key)) out[key] = report.at(key);
  }
  for (const auto& [key, value] : report.items()) {
    if (!out.contains(key)) out[key] = value;
  }
  return out;
}

}  // namespace tarn
