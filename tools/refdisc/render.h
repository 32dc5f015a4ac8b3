// The reports of `verify` and `check`, as text for people and as JSON.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "tools/refdisc/check.h"
#include "tools/refdisc/verify.h"

namespace tarn::refdisc {

std::string verify_text(const std::string& path, const VerifyReport& report);
nlohmann::json verify_json(const std::string& path, const VerifyReport& report);

std::string check_text(const std::string& path, const CheckReport& report);
nlohmann::json check_json(const std::string& path, const CheckReport& report);

}  // namespace tarn::refdisc
