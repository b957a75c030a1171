/*
 * Turns levelled messages into single lines, in a coloured form for a terminal or as key=value
 * pairs elsewhere. The printf-style methods funnel through Vlogf into Log, which formats and
 * writes under one mutex. The constructor fills in the hooks left unset, so later code calls them
 * without testing. The first entry written settles which form the logger uses from then on.
 */
#include "support/log.hpp"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "support/format.hpp"
#include "support/terminal.hpp"
#include "support/writer.hpp"

namespace support::log {
namespace {

// Taken during static initialisation, so "seconds since start" counts from
// the start of the process rather than from the first log entry.
const std::chrono::steady_clock::time_point kProcessStart = std::chrono::steady_clock::now();

struct LevelInfo {
  const char* word;
  const char* tag;
  int colour;
};

// The return after the switch covers a value outside the enumerators, which a cast can produce.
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

// An empty value counts as bare, so it is written as nothing after the "=". Spaces, colons and
// non-ASCII bytes are not bare: a time such as 04:17:04 therefore goes through Quote.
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
    line += Quote(value);
  }
}

// Local time as RFC 3339 with whole seconds: 2026-12-15T04:17:04+01:00, or
// ...Z when the zone is UTC.
std::string rfc3339(std::chrono::system_clock::time_point when) {
  // The cast truncates toward zero. Half a second before the epoch becomes 0, which is later than
  // `when`, so the correction below makes it -1.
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
  // The sign is taken before the offset is made positive, because division and remainder of a
  // negative number would put minus signs into the digits. An offset of -12600 gives '-', 12600 /
  // 3600 = 3 and 210 % 60 = 30, hence "-03:30".
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  return out + Sprintf("%c%02ld:%02ld", sign, offset / 3600, (offset / 60) % 60);
}

// Number of characters (UTF-8 sequences) in `text`, for padding.
size_t characters(std::string_view text) {
  size_t count = 0;
  for (char c : text) {
    // Continuation bytes have the form 10xxxxxx and are skipped, so the two bytes C3 A9 count as
    // one character.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace

// Held through a shared_ptr, so copies of a Logger share one mutex and one terminal answer.
struct Logger::Impl {
  Options options;
  std::mutex mutex;
  std::optional<bool> terminal;  // tested once, at the first entry

  std::string format(Level level, std::string_view message) {
    // Needs the mutex held, as Log does, because it may set `terminal`.
    if (!terminal) terminal = options.isTerminal(options.fd);
    LevelInfo li = info(level);
    if (*terminal) {
      // Just one final newline is dropped, since the entry adds its own; further ones stay in the
      // message.
      if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
      auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(options.elapsedClock() - options.start);
      // Four digits is a minimum width: 7 seconds show as 0007, while 12345 is printed in full.
      std::string line = Sprintf("\x1b[%dm%s\x1b[0m[%04lld] ", li.colour, li.tag,
                                 static_cast<long long>(elapsed.count()));
      line += message;
      // A longer message is neither cut nor padded; one of 10 characters gets 34 spaces.
      for (size_t n = characters(message); n < 44; ++n) line += ' ';
      line += " \n";
      return line;
    }
    std::string line;
    appendPair(line, "time", rfc3339(options.now()));
    appendPair(line, "level", li.word);
    if (!message.empty()) appendPair(line, "msg", message);
    line += '\n';
    return line;
  }
};

Logger::Logger(Options options) : impl_(std::make_shared<Impl>()) {
  // Calling an empty std::function throws, so each hook must be set before the options are stored.
  if (!options.isTerminal) options.isTerminal = terminal::IsTerminal;
  if (!options.now) options.now = [] { return std::chrono::system_clock::now(); };
  if (!options.elapsedClock) options.elapsedClock = [] { return std::chrono::steady_clock::now(); };
  if (!options.exit) options.exit = [](int status) { std::exit(status); };
  impl_->options = std::move(options);
}

void Logger::Log(Level level, std::string_view message) {
  // The enumerators run from most to least severe, so "greater than Info" means Debug and Trace.
  if (level > Level::Info) return;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // The lock spans the write as well, so entries from several threads sharing this logger do not
  // mix.
  Writer(impl_->options.fd).Write(impl_->format(level, message));
}

void Logger::Vlogf(Level level, const char* format, va_list args) {
  // Log tests the level again; testing here first spares dropped entries the formatting.
  if (level > Level::Info) return;
  Log(level, Vsprintf(format, args));
}

void Logger::Logf(Level level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Vlogf(level, format, args);
  va_end(args);
}

#define TAVRELL_LEVEL_ENTRY(name, level)      \
  void Logger::name(const char* format, ...) { \
    va_list args;                              \
    va_start(args, format);                    \
    Vlogf(level, format, args);                \
    va_end(args);                              \
  }
TAVRELL_LEVEL_ENTRY(Errorf, Level::Error)
TAVRELL_LEVEL_ENTRY(Warnf, Level::Warning)
TAVRELL_LEVEL_ENTRY(Infof, Level::Info)
TAVRELL_LEVEL_ENTRY(Debugf, Level::Debug)
#undef TAVRELL_LEVEL_ENTRY

void Logger::Fatal(std::string_view message) {
  Log(Level::Fatal, message);
  // Log has released the mutex by now, so code that runs during std::exit can still log.
  impl_->options.exit(1);
  // An exit hook that returns must not let a fatal entry continue the run.
  std::_Exit(1);
}

Logger& Standard() {
  static Logger standard([] {
    Options options;
    options.fd = 2;
    options.start = kProcessStart;
    return options;
  }());
  return standard;
}

}  // namespace support::log
