// The client's logging interface: printf-style debug and error lines.
//
// Arguments go through C varargs, so a secret::String cannot be passed by
// mistake: it is not trivially copyable and does not compile as an argument.
#pragma once

#include <cstdarg>

namespace apiclient {

class Logger {
 public:
  virtual ~Logger() = default;
  void Debugf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Errorf(const char* format, ...) __attribute__((format(printf, 2, 3)));

 protected:
  virtual void vdebugf(const char* format, va_list args) = 0;
  virtual void verrorf(const char* format, va_list args) = 0;
};

// A Logger without state that writes nothing.
class NullLogger : public Logger {
 protected:
  void vdebugf(const char*, va_list) override {}
  void verrorf(const char*, va_list) override {}
};

}  // namespace apiclient
