/*
 * Packs the variadic arguments into a va_list for the derived class's hook, valid only during that
 * call.
 */
#include "tavrell/apiclient/logger.hpp"

namespace apiclient {

void Logger::Debugf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vdebugf(format, args);
  va_end(args);
}

void Logger::Errorf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  verrorf(format, args);
  va_end(args);
}

}  // namespace apiclient
