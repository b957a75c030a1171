// src/logging/ owns the levelled logger, its two line layouts (line.hpp)
// and the debug sink a facility is given (debug_line.hpp). It uses
// terminal/ (is standard error a terminal) and support/.
//
// The levelled logger: one line per entry on a descriptor.
//
// Entries below info are dropped, unless the minimum is lowered (the
// --debug option lowers it to debug). Whether the descriptor is a terminal is
// tested once, at the first entry, and chooses the layout of every line
// (logging/line.hpp): on a terminal the seconds count from the start of
// the process, elsewhere the time is the system clock's.
#pragma once

#include <cstdarg>
#include <optional>
#include <string_view>

#include "logging/line.hpp"
#include "support/writer.hpp"

namespace logging {

class Logger {
 public:
  explicit Logger(int fd) : out_(fd) {}

  // Writes one entry; never ends the process, whatever the level.
  void Log(Level level, std::string_view message);
  void Logf(Level level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void Vlogf(Level level, const char* format, va_list args) __attribute__((format(printf, 3, 0)));
  void Errorf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Warnf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Infof(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Debugf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The least severe level that is still written; info unless set.
  void SetMinimum(Level level) { minimum_ = level; }

  // Writes the entry at fatal level. It does not end the process: the
  // entry does, with the exit status that goes with the error.
  void Fatal(std::string_view message);

 private:
  support::Writer out_;
  std::optional<bool> terminal_;
  Level minimum_ = Level::Info;
};

// The process-wide standard logger, writing to standard error. Only the
// face and the entry reach it: a facility writes through the sink it is
// given (DebugLine), so that its caller decides where the lines go.
Logger& Standard();

}  // namespace logging
