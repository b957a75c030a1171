/*
 * Spawns a program with its standard streams on pipes, then feeds its input and drains both
 * outputs from one poll loop until the outputs are closed or the deadline passes. Serving all
 * three pipes together matters: a child blocked on a full output pipe would stop reading its
 * input. The child is reaped after the loop, however the loop ended, and its wait status fills the
 * result.
 */
#include "testing/child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <stdexcept>

#include "testing/pipe.hpp"

extern char** environ;

namespace testing_support {
namespace {

// The result points into the strings of `texts`, so that vector must outlive it and stay
// unchanged. The null at the end is how posix_spawn finds the end of argv and envp.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& changes) {
  // Keyed by name, so a change replaces the inherited entry instead of adding a second one.
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    // Splits at the first '=', so "A=b=c" becomes the name A with the value "b=c".
    size_t eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const std::string& change : changes) {
    size_t eq = change.find('=');
    if (eq == std::string::npos) {
      vars.erase(change);
    } else {
      vars[change.substr(0, eq)] = change.substr(eq + 1);
    }
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

ChildResult RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     const std::string& input, std::chrono::milliseconds limit) {
  return RunChildIn(EnvironmentWith(env), argv, input, limit);
}

ChildResult RunChildIn(const std::vector<std::string>& environment, const std::vector<std::string>& argv,
                       const std::string& input, std::chrono::milliseconds limit) {
  Pipe in, out, err;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.readEnd(), 0);
  posix_spawn_file_actions_adddup2(&actions, out.writeEnd(), 1);
  posix_spawn_file_actions_adddup2(&actions, err.writeEnd(), 2);

  std::vector<std::string> args = argv;
  std::vector<std::string> vars = environment;
  std::vector<char*> argp = pointers(args);
  std::vector<char*> envp = pointers(vars);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv.at(0).c_str(), &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv.at(0));
  // The parent drops its copies of the child's ends. A write end left open here would keep out and
  // err from ever reaching end of file.
  in.closeRead();
  out.closeWrite();
  err.closeWrite();

  ChildResult result;
  size_t written = 0;
  // With nothing to send, closing at once lets the child read end of file.
  if (input.empty()) in.closeWrite();
  // A blocking write of a large input could stall here while the child waits for its own output to
  // be read.
  fcntl(in.writeEnd(), F_SETFL, O_NONBLOCK);
  signal(SIGPIPE, SIG_IGN);  // a child that does not read its input must not end the test

  auto deadline = std::chrono::steady_clock::now() + limit;
  while (out.readEnd() >= 0 || err.readEnd() >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    // Closed ends are negative, as the loop condition relies on; poll skips such entries and
    // leaves their revents at 0.
    pollfd fds[3] = {{out.readEnd(), POLLIN, 0}, {err.readEnd(), POLLIN, 0}, {in.writeEnd(), POLLOUT, 0}};
    if (poll(fds, 3, static_cast<int>(left.count())) < 0) {
      if (errno == EINTR) continue;
      kill(pid, SIGKILL);
      break;
    }
    Pipe* readers[2] = {&out, &err};
    std::string* sinks[2] = {&result.out, &result.err};
    for (int i = 0; i < 2; ++i) {
      // A hangup without data counts too: the read then returns 0 and the end is closed below.
      if (fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        readers[i]->closeRead();
      }
    }
    if (fds[2].revents != 0) {
      ssize_t n = write(in.writeEnd(), input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      // A lasting error such as EPIPE counts as everything written, so the input is closed and no
      // longer polled.
      if (n < 0 && errno != EAGAIN && errno != EINTR) written = input.size();
      if (written == input.size()) in.closeWrite();
    }
  }

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
    result.coreDumped = WCOREDUMP(status);
  }
  return result;
}

}  // namespace testing_support
