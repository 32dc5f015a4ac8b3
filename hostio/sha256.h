// SHA-256 (FIPS 180-4) of a byte string, as lowercase hex: the name of a
// device image that tarnsim shows (--version, the summary, the report), the
// same digest `sha256sum` prints for the file.
#pragma once

#include <string>
#include <string_view>

namespace tarn::hostio {

std::string sha256_hex(std::string_view bytes);

}  // namespace tarn::hostio
