// Log lines read back into their fields, in the two layouts the program
// writes (src/logging/line.hpp), so that a test compares a line's time,
// level and message rather than bytes at fixed offsets.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// One key=value line.
struct KeyValueEntry {
  std::string time;                // quotes removed
  std::string level;
  std::optional<std::string> msg;  // escapes decoded; nothing when the line has no msg
  bool msgQuoted = false;          // msg was written in double quotes
};

// A line with its line feed; nothing unless it holds time, level and
// perhaps msg, in that order, each value either bare (ASCII letters,
// digits and -./@^+_) or a quoted text whose escapes are well formed and
// which holds no raw control character.
std::optional<KeyValueEntry> ParseKeyValueLine(std::string_view line);

// Each line of `text` (which ends with a line feed); nothing when one of
// them is no key=value line.
std::optional<std::vector<KeyValueEntry>> ParseKeyValueLines(std::string_view text);

// An RFC 3339 date-time with whole seconds, as the time of a line.
struct Rfc3339Time {
  time_t utc;          // the moment it names
  std::string offset;  // "Z", or "+05:30" and the like
};

// Nothing unless `text` is YYYY-MM-DDTHH:MM:SS followed by Z or +HH:MM/-HH:MM.
std::optional<Rfc3339Time> ParseRfc3339(std::string_view text);

// `text` (standard error, say) with each key=value line whose time is an
// RFC 3339 date-time replaced by "<level>: <msg>" and a line feed, the
// message's escapes decoded; other lines stay as they are. Tables state
// what a run logged this way, without its time.
std::string LogFields(std::string_view text);

// The line LogFields shows for one entry, and for one fatal entry.
std::string FieldsLine(std::string_view level, std::string_view message);
inline std::string FatalFields(std::string_view message) { return FieldsLine("fatal", message); }

// One line of the terminal layout.
struct TerminalEntry {
  int colour = 0;       // the number in the escape before the tag
  std::string tag;      // four letters
  std::string seconds;  // the digits between the brackets, as written
  std::string message;  // everything between "] " and the final " \n", padding included
};

// A line with its line feed; nothing unless it has the terminal layout.
std::optional<TerminalEntry> ParseTerminalLine(std::string_view line);

}  // namespace testing_support
