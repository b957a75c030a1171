/*
 * Filters log entries by level, picks the layout and writes the line to the logger's output. The
 * formatting entries all pass through Vlogf to Log, the one place that writes.
 */
#include "logging/log.hpp"

#include <chrono>
#include <cstdlib>

#include "support/format.hpp"
#include "terminal/terminal.hpp"

namespace logging {
namespace {

// Taken during static initialisation, so "seconds since start" counts from
// the start of the process rather than from the first log entry.
const std::chrono::steady_clock::time_point kProcessStart = std::chrono::steady_clock::now();

}  // namespace

void Logger::Log(Level level, std::string_view message) {
  // Levels are numbered from the most severe, so greater means less severe: with a minimum of
  // Info, Debug is dropped and Warning passes.
  if (level > minimum_) return;
  // Asked at the first entry that passes the filter, then kept for all later ones.
  if (!terminal_) terminal_ = terminal::IsTerminal(out_.fd());
  if (*terminal_) {
    auto elapsed = std::chrono::steady_clock::now() - kProcessStart;
    out_.Write(TerminalLine(level, std::chrono::duration_cast<std::chrono::seconds>(elapsed), message));
  } else {
    out_.Write(KeyValueLine(level, std::chrono::system_clock::now(), message));
  }
}

void Logger::Vlogf(Level level, const char* format, va_list args) {
  // Log tests this again; testing here spares the formatting of an entry that would be dropped.
  if (level > minimum_) return;
  Log(level, support::Vsprintf(format, args));
}

void Logger::Logf(Level level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Vlogf(level, format, args);
  va_end(args);
}

// A variadic function cannot pass its "..." on, so each entry opens its own va_list and calls
// Vlogf.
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

void Logger::Fatal(std::string_view message) { Log(Level::Fatal, message); }

Logger& Standard() {
  // Built on the first call, and only once even if several threads call together.
  static Logger standard(support::kStandardError.fd());
  return standard;
}

}  // namespace logging
