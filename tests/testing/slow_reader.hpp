// Running a program whose standard output or standard error is a
// non-blocking pipe with a slow reader, as a log collector may leave it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "testing/child.hpp"

namespace testing_support {

// Runs argv[0] with the current environment changed by `env`, the null
// device as standard input, and descriptor `slowFd` (1 or 2) a pipe made
// non-blocking that is read only once it is full or the child has ended,
// so that the child's writes find it full. The other stream is read as it
// comes. A child still running after `limit` is killed with SIGKILL.
ChildResult RunChildWithSlowReader(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                   int slowFd, std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace testing_support
