// src/process/ owns child processes: running a program without a shell
// and collecting its output (process.hpp), and finding it through PATH
// (lookpath.hpp). It uses secret/ (output is kept in wiped memory) and
// support/.
//
// Running a program as a child process and collecting what it prints.
//
// No shell is involved: the arguments reach the program exactly as given.
// The child inherits the environment and the working directory, reads the
// null device as standard input, and writes standard output and standard
// error into pipes of their own that are drained together as data comes, so
// a program that floods both never stalls. No descriptor above 2 reaches the
// child, whoever opened it and however (a library's socket without
// close-on-exec, one our own parent left open), and it starts with the
// default action for SIGPIPE even where we ignore it.
#pragma once

#include <string>
#include <vector>

#include "secret/wiped_string.hpp"
#include "support/context.hpp"
#include "support/error.hpp"

namespace process {

// A child that ended in any way but exit status 0. Its text gives the exit
// status, or the signal and whether a core image was written.
class ExitError : public support::ErrorPayload {
 public:
  explicit ExitError(int wait_status) : wait_status_(wait_status) {}
  // The status as waitpid gives it (WIFEXITED, WTERMSIG, ...).
  int waitStatus() const { return wait_status_; }
  std::string text() const override;

 private:
  int wait_status_;
};

struct RunOptions {
  // Start the child in a process group of its own. Signals that a terminal
  // sends to its foreground group (the interrupt key, a hang-up) then reach
  // this process only, which decides what becomes of the child.
  bool ownProcessGroup = false;
  // An interrupt for the wait: once it has ended and the child has exited,
  // the run takes what the pipes hold and is over, where it would otherwise
  // wait for their end, which a descendant of the child may hold back
  // without end (whatever the child wrote is in the pipes by its exit). The
  // child itself is still waited for, not killed as when `ctx` ends.
  const support::Context* interrupt = nullptr;
};

// Runs the program at `path` with `args` (args[0] is argument zero) to its
// end and gives its whole standard output, in wiped memory since it may hold
// a token; its standard error is read and dropped.
//
// Errors:
// - `ctx` has already ended: the context's own error, nothing is started;
// - the start fails: the path and the system's reason;
// - the child ends with anything but exit status 0: an ExitError.
// When `ctx` ends while the child runs, the child is killed with SIGKILL and
// its own end is reported (killed by a signal); should it still have ended
// with status 0, the context's error is reported instead, so a cancelled run
// never counts as a success. After the kill the run ends with the child: a
// descendant that still holds the pipes open is not waited for.
support::Result<secret::WipedString> Output(const support::Context& ctx, const std::string& path, const std::vector<std::string>& args,
                           const RunOptions& options = {});

}  // namespace process
