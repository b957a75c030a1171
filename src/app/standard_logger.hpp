// The standard levelled logger seen through the platform client's logging
// interface: what the actions hand every workflow, so that the facilities
// below write where the face chose (commands::DebugLines).
#pragma once

#include "tavrell/apiclient/logger.hpp"

namespace app {

// Debugf writes at debug level (below what the standard logger shows),
// Errorf at error level, both on the standard logger.
class StandardLogger : public apiclient::Logger {
 protected:
  void vdebugf(const char* format, va_list args) override;
  void verrorf(const char* format, va_list args) override;
};

}  // namespace app
