// Durations as an operator writes them on a command line: "90s", "5m",
// "1h30m", "1.5m", "250ms".
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace flags {

using Duration = std::chrono::milliseconds;

// One or more decimal numbers (a fraction allowed), each followed by its
// unit: "ms", "s", "m" or "h". Gives nothing for any other text, for a
// duration of zero, and for one beyond a year: no run waits that long, and
// the sum must not overflow.
std::optional<Duration> ParseDuration(std::string_view text);

// The shortest text ParseDuration reads back as `d`: "90s", "5m", "1h30m",
// "1.5s", "250ms".
std::string FormatDuration(Duration d);

}  // namespace flags
