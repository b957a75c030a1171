// Unicode white space, as operators' copy-and-paste brings it in.
#pragma once

#include <string_view>

namespace support {

// The text without leading and trailing Unicode white space (U+0009..U+000D,
// space, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000); white space inside stays. Bytes that are not UTF-8 are
// never white space.
std::string_view TrimSpace(std::string_view text);

}  // namespace support
