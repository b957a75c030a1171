// Where a facility's debug lines go. A facility is handed one by its
// caller instead of reaching the process-wide logger, so that which logger
// a run uses, and whether it traces at all, is chosen where the run is
// assembled. Each call is one finished line at debug level; an empty sink
// writes nothing.
#pragma once

#include <functional>
#include <string>

namespace logging {

using DebugLine = std::function<void(const std::string& line)>;

}  // namespace logging
