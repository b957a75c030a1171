// The levelled logger seen through the platform client's logging interface.
#pragma once

#include "support/log.hpp"
#include "tavrell/apiclient/logger.hpp"

namespace app {

// Debugf writes at debug level (below what the standard logger shows),
// Errorf at error level, both on `target`.
class StandardLogger : public apiclient::Logger {
 public:
  explicit StandardLogger(support::log::Logger& target = support::log::Standard()) : target_(target) {}

 protected:
  void vdebugf(const char* format, va_list args) override;
  void verrorf(const char* format, va_list args) override;

 private:
  support::log::Logger& target_;
};

}  // namespace app
