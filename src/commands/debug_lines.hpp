// The facilities' debug lines (whmapi1's runs, the transport's requests)
// on the logger the face hands a workflow: the facilities are given a sink
// and never choose a logger themselves.
#pragma once

#include <string>

#include "logging/debug_line.hpp"
#include "tavrell/apiclient/logger.hpp"

namespace commands {

// Each line at debug level on `logger`, which outlives the sink.
inline logging::DebugLine DebugLines(apiclient::Logger& logger) {
  return [&logger](const std::string& line) { logger.Debugf("%s", line.c_str()); };
}

}  // namespace commands
