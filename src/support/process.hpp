// Running a program as a child process and collecting what it prints.
//
// No shell is involved: the arguments reach the program exactly as given.
// The child inherits the environment and the working directory, reads the
// null device as standard input, and writes standard output and standard
// error into pipes of their own that are drained together as data comes, so
// a program that floods both never stalls. No descriptor of ours reaches the
// child.
#pragma once

#include <string>
#include <vector>

#include "support/context.hpp"
#include "support/error.hpp"

namespace support {

// A child that ended in any way but exit status 0. Its text is
// "exit status N", or "signal: <description>" with " (core dumped)" when a
// core image was written ("signal: killed", "signal: segmentation fault").
class ExitError : public ErrorPayload {
 public:
  explicit ExitError(int wait_status) : wait_status_(wait_status) {}
  // The status as waitpid gives it (WIFEXITED, WTERMSIG, ...).
  int waitStatus() const { return wait_status_; }
  std::string text() const override;

 private:
  int wait_status_;
};

// Runs the program at `path` with `args` (args[0] is argument zero) to its
// end and gives its whole standard output; its standard error is read and
// dropped.
//
// Errors:
// - `ctx` has already ended: the context's own error, nothing is started;
// - the start fails: "fork/exec <path>: <reason>" ("permission denied",
//   "exec format error", ...);
// - the child ends with anything but exit status 0: an ExitError.
// When `ctx` ends while the child runs, the child is killed with SIGKILL and
// its own end is reported ("signal: killed"); should it still have ended
// with status 0, the context's error is reported instead, so a cancelled run
// never counts as a success.
Result<std::string> Output(const Context& ctx, const std::string& path, const std::vector<std::string>& args);

}  // namespace support
