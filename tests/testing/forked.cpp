/*
 * Forks, runs the body in the child with a callback that writes into a pipe, and gathers the wait
 * status and the piped text in the parent. The child leaves through _exit, so the parent's exit
 * handlers and buffered output are not run twice.
 */
#include "testing/forked.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "testing/pipe.hpp"
#include "testing/pty.hpp"

namespace testing_support {

std::string Forked::ending() const {
  if (!status) return "still running";
  if (WIFSIGNALED(*status)) return "signal " + std::to_string(WTERMSIG(*status));
  return "exit " + std::to_string(WEXITSTATUS(*status));
}

Forked RunForked(const std::function<void(const Report&)>& body, std::chrono::milliseconds timeout) {
  Pipe report;
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    report.closeRead();
    body([&](std::string_view text) {
      // A short or failed write shows up as "exit 125".
      if (write(report.writeEnd(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(125);
    });
    _exit(0);
  }
  report.closeWrite();
  PtyChild child(pid);  // killed at the deadline
  Forked forked;
  forked.status = child.wait(timeout);
  forked.report = report.drain();
  return forked;
}

}  // namespace testing_support
