// The two layouts of a log line.
//
// On a terminal: the level's four-letter tag coloured ("\x1b[<colour>m" ...
// "\x1b[0m"), "[" the whole seconds since the program started as at least
// four digits "]", a space, the message without one trailing line feed,
// padded with spaces to 44 characters, a space and a line feed.
//
// Elsewhere: key=value pairs time, level and msg (left out for an empty
// message), then a line feed. time is the local time as RFC 3339 with whole
// seconds and the zone's offset ("Z" for UTC); level is the level's word. A
// value is bare when it holds only ASCII letters, digits and -./@^+_, and
// quoted with backslash escapes otherwise.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace logging {

// Most severe first.
enum class Level { Panic, Fatal, Error, Warning, Info, Debug, Trace };

std::string TerminalLine(Level level, std::chrono::seconds sinceStart, std::string_view message);

// `when` in the process's local time zone (TZ is respected).
std::string KeyValueLine(Level level, std::chrono::system_clock::time_point when, std::string_view message);

}  // namespace logging
