#include "app/standard_logger.hpp"

#include "support/log.hpp"

namespace app {

void StandardLogger::vdebugf(const char* format, va_list args) {
  support::log::Standard().Vlogf(support::log::Level::Debug, format, args);
}

void StandardLogger::verrorf(const char* format, va_list args) {
  support::log::Standard().Vlogf(support::log::Level::Error, format, args);
}

}  // namespace app
