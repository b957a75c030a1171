// A platform client logger that keeps every line it is given.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

#include "support/format.hpp"
#include "tavrell/apiclient/logger.hpp"

namespace testing_support {

class RecordingLogger : public apiclient::Logger {
 public:
  std::vector<std::string> debug;
  std::vector<std::string> errors;
  std::vector<std::string> lines;  // both levels, in the order given

 protected:
  void vdebugf(const char* format, va_list args) override { debug.push_back(record(format, args)); }
  void verrorf(const char* format, va_list args) override { errors.push_back(record(format, args)); }

 private:
  std::string record(const char* format, va_list args) {
    lines.push_back(support::Vsprintf(format, args));
    return lines.back();
  }
};

}  // namespace testing_support
