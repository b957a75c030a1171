// Running a program as a real child process, with a bound on how long it may take.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace testing_support {

struct ChildResult {
  int exitStatus = -1;  // the exit status, or -1 when it did not exit normally
  int signal = 0;       // the signal that ended it, or 0
  bool coreDumped = false;  // it ended by a signal and left a core image
  bool timedOut = false;  // it outlived the bound and was killed
  std::string out;  // everything it wrote to standard output
  std::string err;  // everything it wrote to standard error
};

// Runs argv[0] (a path) with argv as its arguments, the current environment
// changed by `env` ("NAME=VALUE" sets, "NAME" alone removes), `input` on its
// standard input, and waits for it to end. A child still running after
// `limit` is killed with SIGKILL.
ChildResult RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                     const std::string& input = "", std::chrono::milliseconds limit = std::chrono::seconds(60));

// The same with exactly `environment` ("NAME=VALUE" entries) as the child's
// environment, nothing inherited.
ChildResult RunChildIn(const std::vector<std::string>& environment, const std::vector<std::string>& argv,
                       const std::string& input = "", std::chrono::milliseconds limit = std::chrono::seconds(60));

// The current environment with `changes` applied, as "NAME=VALUE" entries.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& changes);

}  // namespace testing_support
