/*
 * Starts the child with both outputs on pipes, then reads in two phases. The first leaves the slow
 * pipe alone while it empties the other, so that the child can't block there; the second drains
 * both until they close or the deadline passes. One deadline covers both phases, and the child is
 * reaped exactly once, in the first phase or at the end.
 */
#include "testing/slow_reader.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <stdexcept>

#include "testing/pipe.hpp"

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;

// Rounds up, so 0.3 ms left gives 1 and not a poll() that returns at once. A passed deadline gives
// 0, because a negative timeout would wait without end.
int millisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Reads what `pipe` holds now into `sink`; closes it at its end.
void readSome(Pipe& pipe, std::string& sink) {
  char buffer[65536];
  ssize_t n = read(pipe.readEnd(), buffer, sizeof buffer);
  if (n > 0) {
    sink.append(buffer, static_cast<size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    pipe.closeRead();
  }
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const Pipe& out,
            const Pipe& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.writeEnd(), 1);
  posix_spawn_file_actions_adddup2(&actions, err.writeEnd(), 2);
  // posix_spawn() wants mutable char pointers, so these copies own the text and must stay
  // unchanged until the call returns.
  std::vector<std::string> args = argv;
  std::vector<std::string> vars = EnvironmentWith(env);
  std::vector<char*> argp, envp;
  for (std::string& a : args) argp.push_back(a.data());
  for (std::string& v : vars) envp.push_back(v.data());
  argp.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, args.at(0).c_str(), &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + args.at(0));
  return pid;
}

}  // namespace

ChildResult RunChildWithSlowReader(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                   int slowFd, std::chrono::milliseconds limit) {
  Pipe out, err;
  Pipe& slow = slowFd == 1 ? out : err;
  Pipe& other = slowFd == 1 ? err : out;
  // The flag belongs to the open file description, so the child's duplicate shares it, while the
  // read end keeps its own mode.
  fcntl(slow.writeEnd(), F_SETFL, fcntl(slow.writeEnd(), F_GETFL) | O_NONBLOCK);
  int capacity = fcntl(slow.readEnd(), F_GETPIPE_SZ);
  pid_t pid = spawn(argv, env, out, err);
  // While the parent held a write end, the reads would never see the end of the stream.
  out.closeWrite();
  err.closeWrite();

  ChildResult result;
  std::string& slowSink = slowFd == 1 ? result.out : result.err;
  std::string& otherSink = slowFd == 1 ? result.err : result.out;
  Clock::time_point deadline = Clock::now() + limit;
  std::optional<int> status;
  // The slow reader: nothing until the pipe is full or the child has ended.
  while (!status) {
    int queued = 0;
    if (ioctl(slow.readEnd(), FIONREAD, &queued) == 0 && queued >= capacity) break;
    int waited = 0;
    if (waitpid(pid, &waited, WNOHANG) == pid) status = waited;
    if (Clock::now() >= deadline) break;
    // With the other pipe closed, the count of 0 turns this poll() into a plain 10 ms pause
    // between checks.
    pollfd fd{other.readEnd(), POLLIN, 0};
    if (poll(&fd, other.readEnd() >= 0 ? 1 : 0, 10) > 0) readSome(other, otherSink);
  }
  // Then everything, as it comes.
  while (slow.readEnd() >= 0 || other.readEnd() >= 0) {
    if (Clock::now() >= deadline) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd fds[2] = {{slow.readEnd(), POLLIN, 0}, {other.readEnd(), POLLIN, 0}};
    if (poll(fds, 2, millisecondsUntil(deadline)) < 0 && errno != EINTR) break;
    // Tests for any event, not just POLLIN: a hang-up without data must also reach readSome(),
    // which then closes the pipe.
    if (fds[0].revents != 0) readSome(slow, slowSink);
    if (fds[1].revents != 0) readSome(other, otherSink);
  }
  if (!status) {
    int waited = 0;
    while (waitpid(pid, &waited, 0) < 0 && errno == EINTR) {
    }
    status = waited;
  }
  if (WIFEXITED(*status)) result.exitStatus = WEXITSTATUS(*status);
  if (WIFSIGNALED(*status)) result.signal = WTERMSIG(*status);
  return result;
}

}  // namespace testing_support
