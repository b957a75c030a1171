// The times WHM gives (Unix seconds, any 64-bit number) as the results show
// them: RFC 3339 in UTC when the time lies in the years 1 to 9999 that RFC
// 3339 can write, else the number itself, never an empty or malformed date.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace commands {

// "2026-12-18T09:30:00Z"; none outside the years 1 to 9999.
std::optional<std::string> Rfc3339Utc(int64_t unixSeconds);

// For the text lines: Rfc3339Utc, or "<unixSeconds> (Unix time outside the
// years 1 to 9999)".
std::string TimeText(int64_t unixSeconds);

}  // namespace commands
