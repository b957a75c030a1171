/*
 * Builds a finished log line as a string in one of two layouts and writes nothing itself. Both
 * layouts take the level's wording from one table, info. TerminalLine pads by characters rather
 * than bytes, while KeyValueLine sends each pair through appendPair, which decides on quoting.
 */
#include "logging/line.hpp"

#include <time.h>

#include "support/format.hpp"

namespace logging {
namespace {

struct LevelInfo {
  const char* word;
  const char* tag;
  int colour;
};

LevelInfo info(Level level) {
  switch (level) {
    case Level::Panic: return {"panic", "PANI", 31};
    case Level::Fatal: return {"fatal", "FATA", 31};
    case Level::Error: return {"error", "ERRO", 31};
    case Level::Warning: return {"warning", "WARN", 33};
    case Level::Info: return {"info", "INFO", 36};
    case Level::Debug: return {"debug", "DEBU", 37};
    case Level::Trace: return {"trace", "TRAC", 37};
  }
  return {"unknown", "UNKN", 37};
}

// An empty value counts as bare and leaves nothing after the "=". Bytes outside ASCII do not, nor
// does a colon, so the time is always quoted.
bool bareValue(std::string_view value) {
  for (char c : value) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '.' || c == '/' || c == '@' || c == '^' || c == '+' || c == '_';
    if (!ok) return false;
  }
  return true;
}

void appendPair(std::string& line, std::string_view key, std::string_view value) {
  if (!line.empty()) line += ' ';
  line += key;
  line += '=';
  if (bareValue(value)) {
    line += value;
  } else {
    line += support::Quote(value);
  }
}

// Local time as RFC 3339 with whole seconds: 2026-12-15T04:17:04+01:00, or
// ...Z when the zone is UTC.
std::string rfc3339(std::chrono::system_clock::time_point when) {
  // The cast drops the fraction toward zero, which before 1970 means toward the future: half a
  // second before the epoch becomes 0, and the correction below makes it -1.
  time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::seconds>(when));
  // to_time_t may round; whole seconds must be truncated toward the past.
  if (std::chrono::system_clock::from_time_t(seconds) > when) --seconds;
  struct tm local {};
  localtime_r(&seconds, &local);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  std::string out = stamp;
  long offset = local.tm_gmtoff;
  if (offset == 0) return out + "Z";
  char sign = offset < 0 ? '-' : '+';
  // The sign is taken first, so that both divisions work on a positive number: -12600 seconds
  // gives "-", 3 hours and 210 % 60 = 30 minutes, "-03:30".
  if (offset < 0) offset = -offset;
  return out + support::Sprintf("%c%02ld:%02ld", sign, offset / 3600, (offset / 60) % 60);
}

// Number of characters (UTF-8 sequences) in `text`, for padding.
size_t characters(std::string_view text) {
  size_t count = 0;
  for (char c : text) {
    // Bytes of the form 10xxxxxx continue a sequence and are not counted, so a two-byte letter
    // counts once.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace

std::string TerminalLine(Level level, std::chrono::seconds sinceStart, std::string_view message) {
  if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  LevelInfo li = info(level);
  std::string line =
      support::Sprintf("\x1b[%dm%s\x1b[0m[%04lld] ", li.colour, li.tag, static_cast<long long>(sinceStart.count()));
  line += message;
  // A message of 40 characters gets 4 spaces; one of 44 or more gets none and is not cut.
  for (size_t n = characters(message); n < 44; ++n) line += ' ';
  line += " \n";
  return line;
}

std::string KeyValueLine(Level level, std::chrono::system_clock::time_point when, std::string_view message) {
  std::string line;
  appendPair(line, "time", rfc3339(when));
  appendPair(line, "level", info(level).word);
  if (!message.empty()) appendPair(line, "msg", message);
  line += '\n';
  return line;
}

}  // namespace logging
