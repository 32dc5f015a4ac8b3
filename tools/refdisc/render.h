// The reports of `verify` and `check`, as text for people and as JSON.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "tools/refdisc/check.h"
#include "tools/refdisc/verify.h"

namespace tarn::refdisc {

// The schema numbers of the two JSON reports ("schema" in them; described in
// docs/json-reports.md). Raised when a field changes meaning or goes away.
constexpr int kVerifySchema = 2;
constexpr int kCheckSchema = 1;

std::string verify_text(const std::string& path, const VerifyReport& report);
nlohmann::json verify_json(const std::string& path, const VerifyReport& report);

// allow_drive_errors: a run that passed with drive errors counts as passing
// (refdisc check --allow-drive-errors); the errors are reported all the same.
std::string check_text(const std::string& path, const CheckReport& report,
                       bool allow_drive_errors = false);
nlohmann::json check_json(const std::string& path, const CheckReport& report,
                          bool allow_drive_errors = false);

}  // namespace tarn::refdisc
