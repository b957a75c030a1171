#include "testing/forked.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "testing/pty.hpp"

namespace testing_support {

std::string Forked::ending() const {
  if (!status) return "still running";
  if (WIFSIGNALED(*status)) return "signal " + std::to_string(WTERMSIG(*status));
  return "exit " + std::to_string(WEXITSTATUS(*status));
}

Forked RunForked(const std::function<void(const Report&)>& body, std::chrono::milliseconds timeout) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    close(fds[0]);
    body([&](std::string_view text) {
      if (write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(125);
    });
    _exit(0);
  }
  close(fds[1]);
  PtyChild child(pid);  // killed at the deadline
  Forked forked;
  forked.status = child.wait(timeout);
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) forked.report.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  return forked;
}

}  // namespace testing_support
