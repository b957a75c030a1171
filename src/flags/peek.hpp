// Reading the arguments as Run() reads them, without running or writing
// anything: for what a caller must know before the run, such as where its
// output goes.
#pragma once

#include <string>
#include <vector>

#include "flags/flags.hpp"

namespace flags {

struct Peeked {
  const Command* command = nullptr;  // the command named; nullptr for none
  // Its options as far as they read before a usage error, if any.
  Values values;
};

// `args` with the program path first, as for Run().
Peeked Peek(const App& app, const std::vector<std::string>& args);

}  // namespace flags
