// Reading the arguments as Run() reads them, without running or writing
// anything: for what a caller must know before the run, such as where its
// output goes.
#pragma once

#include <string>
#include <vector>

#include "flags/flags.hpp"

namespace flags {

struct Peeked {
  // The command named; nullptr for none, an unknown name or `help`.
  const Command* command = nullptr;
  // Whether the command's options read without a usage error.
  bool parsed = false;
  // Its options as far as they read before a usage error, if any.
  Values values;
  // The arguments after the command's name, or after the first positional
  // argument when it names no command; every argument when the
  // application's own options do not read.
  std::vector<std::string> rest;
};

// `args` with the program path first, as for Run().
Peeked Peek(const App& app, const std::vector<std::string>& args);

}  // namespace flags
