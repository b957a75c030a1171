// Reading the options of one level (the application or one command).
#pragma once

#include <string>
#include <vector>

#include "flags/flags.hpp"
#include "support/error.hpp"

namespace flags {

struct ParsedLevel {
  Values values;
  // The arguments after the options, "--" dropped.
  std::vector<std::string> positional;
  // ok when the arguments were well formed; else the usage error's text.
  support::Error usageError;
};

// Reads `args` against `flags`: options until the first positional argument,
// "-" or "--", then the process environment's values and the defaults for
// the options not given.
ParsedLevel ParseLevel(std::vector<Flag> flags, const std::vector<std::string>& args);

}  // namespace flags
