// The levelled logger: one line per entry on standard error.
//
// On a terminal: the coloured four-letter level tag, "[SSSS]" whole seconds
// since start, and the message padded to 44 columns. Elsewhere:
// time=<RFC 3339> level=<word> msg=<value>, values bare or quoted. Entries
// below info are dropped. A fatal entry is written, then the process ends
// with status 1.
#pragma once

#include <chrono>
#include <cstdarg>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace support::log {

enum class Level { Panic, Fatal, Error, Warning, Info, Debug, Trace };

// Where and how a logger writes. The defaults are those of the standard
// logger; tests replace them.
struct Options {
  int fd = 2;
  std::function<bool(int fd)> isTerminal;                 // default: the terminal test
  std::function<std::chrono::system_clock::time_point()> now;  // default: the system clock
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::function<std::chrono::steady_clock::time_point()> elapsedClock;  // default: steady clock
  std::function<void(int status)> exit;                    // default: std::exit
};

class Logger {
 public:
  explicit Logger(Options options = {});

  // Writes one entry; never ends the process, whatever the level.
  void Log(Level level, std::string_view message);
  void Logf(Level level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void Vlogf(Level level, const char* format, va_list args) __attribute__((format(printf, 3, 0)));
  void Errorf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Warnf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Infof(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Debugf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Writes the entry, then ends the process with status 1.
  [[noreturn]] void Fatal(std::string_view message);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// The process-wide standard logger, writing to standard error.
Logger& Standard();

}  // namespace support::log
