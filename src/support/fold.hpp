// Names compared regardless of ASCII letter case: header names, host names,
// and the member names of JSON records (json/reader.hpp).
#pragma once

#include <string_view>

namespace support {

// True when `a` and `b` differ at most in the case of ASCII letters.
bool EqualFoldAscii(std::string_view a, std::string_view b);

}  // namespace support
