/*
 * Both overrides pass the format and its argument list on unformatted to the standard logger,
 * differing only in level.
 */
#include "app/standard_logger.hpp"

#include "logging/log.hpp"

namespace app {

void StandardLogger::vdebugf(const char* format, va_list args) {
  logging::Standard().Vlogf(logging::Level::Debug, format, args);
}

void StandardLogger::verrorf(const char* format, va_list args) {
  logging::Standard().Vlogf(logging::Level::Error, format, args);
}

}  // namespace app
