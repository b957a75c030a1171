// A pseudo-terminal for tests, and children that run with it as their
// controlling terminal.
//
// The test holds the master side: it types what a user would type and
// reads what the program shows. Every read and every wait is bounded by a
// deadline, so a program that hangs fails the test instead of hanging it.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

using namespace std::chrono_literals;

// A child process, killed and reaped when the value dies if still running.
class PtyChild {
 public:
  explicit PtyChild(pid_t pid);
  PtyChild(PtyChild&& other) noexcept;
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;
  ~PtyChild();

  pid_t pid() const { return pid_; }
  // The wait status (for WIFEXITED/WIFSIGNALED) once the child has ended,
  // or nothing when it is still running at the deadline (it is then killed).
  std::optional<int> wait(std::chrono::milliseconds timeout = 10s);

 private:
  pid_t pid_;
  int pidfd_;
};

// Descriptors a child gets in place of the pty slave; -1 means the slave.
struct PtyStdio {
  int in = -1;
  int out = -1;
  int err = -1;
};

class Pty {
 public:
  // Opens a master and its slave. Throws std::runtime_error on failure.
  Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  ~Pty();

  int master() const { return master_; }
  int slave() const { return slave_; }
  const std::string& slaveName() const { return slaveName_; }
  // Closes the test's own slave descriptor, so the master sees the end of
  // output once every child has closed it too.
  void closeSlave();

  // Writes `bytes` to the master: keys the user types.
  void type(std::string_view bytes);
  // Reads from the master until the output collected since the last call
  // contains `want`, the output ends, or the deadline passes; returns what
  // was collected (the caller checks it holds `want`).
  std::string readUntil(std::string_view want, std::chrono::milliseconds timeout = 10s);
  // Reads from the master until the output ends (every slave closed) or the
  // deadline passes; returns what arrived.
  std::string readToEnd(std::chrono::milliseconds timeout = 10s);

  // Output reaches the master as the program wrote it: no carriage return
  // put before each line feed.
  void keepOutputAsWritten();

  // The slave's attributes now.
  struct termios attributes() const;
  void setAttributes(const struct termios& attributes);
  // Waits until `test` holds for the slave's attributes, checking them
  // again and again up to the deadline. Returns whether it came to hold.
  bool waitForAttributes(const std::function<bool(const struct termios&)>& test,
                         std::chrono::milliseconds timeout = 10s) const;

  // Forks a child in a new session with this pty as its controlling
  // terminal and standard input, output and error (unless `stdio` names
  // other descriptors), and runs `body` there; its result is the exit status.
  PtyChild run(const std::function<int()>& body, PtyStdio stdio = {});
  // The same, executing `argv` (argv[0] is the path) with `env` as the whole
  // environment, or this process's environment when nothing is given.
  PtyChild exec(const std::vector<std::string>& argv, std::optional<std::vector<std::string>> env = std::nullopt,
                PtyStdio stdio = {});

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slaveName_;
  std::string pending_;  // output read past the last readUntil match
};

}  // namespace testing_support
