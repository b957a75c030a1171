/*
 * Opens a pseudo-terminal, starts children on its slave side and drives them from the master side,
 * with reads and waits measured against a deadline. Output read beyond a match stays in pending_
 * for the next read. run() forks, makes the slave the child's controlling terminal and returns a
 * PtyChild, which owns the child until wait() collects it or the destructor kills it. Call
 * closeSlave() before relying on the end of output, because the master sees none while a slave
 * descriptor is open.
 */
#include "testing/pty.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testing_support {
namespace {

// poll takes a negative timeout as waiting forever, so a deadline already past gives 0, which
// makes poll look once and return.
int remainingMs(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Reads what is there within the deadline; false at the end of output.
bool readSome(int fd, std::string& out, std::chrono::steady_clock::time_point deadline) {
  struct pollfd p = {fd, POLLIN, 0};
  int ready = poll(&p, 1, remainingMs(deadline));
  // An interrupted call counts as progress: the caller loops and comes back with the same
  // deadline, so signals do not lengthen the wait.
  if (ready < 0 && errno == EINTR) return true;
  if (ready <= 0) return false;
  char buffer[4096];
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) return false;  // EIO: every slave descriptor is closed
  out.append(buffer, static_cast<size_t>(n));
  return true;
}

}  // namespace

PtyChild::PtyChild(pid_t pid) : pid_(pid), pidfd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {}

// The source keeps -1 in both fields, so only the new owner kills, reaps and closes.
PtyChild::PtyChild(PtyChild&& other) noexcept : pid_(other.pid_), pidfd_(other.pidfd_) {
  other.pid_ = -1;
  other.pidfd_ = -1;
}

PtyChild::~PtyChild() {
  // pid_ is -1 once the child is reaped or moved away. Signalling a reaped number could hit an
  // unrelated process, and kill with -1 would reach every process the user may signal.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (pidfd_ >= 0) close(pidfd_);
}

std::optional<int> PtyChild::wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    // Checked before the deadline, so even a timeout of 0 returns the status of a child that has
    // already ended.
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      return status;
    }
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) break;
    // Without a pidfd (Linux before 5.3) nothing wakes us at the child's
    // end: look again every few milliseconds.
    struct pollfd p = {pidfd_, POLLIN, 0};
    // poll ignores an entry with a negative descriptor and merely sleeps: with 200 ms left and no
    // pidfd, for min(200, 5) = 5 ms.
    poll(&p, 1, pidfd_ >= 0 ? remainingMs(deadline) : std::min(remainingMs(deadline), 5));
  }
  kill(pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return std::nullopt;
}

Pty::Pty() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("posix_openpt failed");
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) throw std::runtime_error("ptsname failed");
  slaveName_ = name;
  slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) throw std::runtime_error("opening the pty slave failed");
}

Pty::~Pty() {
  closeSlave();
  if (master_ >= 0) close(master_);
}

void Pty::closeSlave() {
  if (slave_ >= 0) close(slave_);
  slave_ = -1;
}

void Pty::type(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("typing into the pty failed");
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

std::string Pty::readUntil(std::string_view want, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string out = std::move(pending_);
  pending_.clear();
  size_t at;
  while ((at = out.find(want)) == std::string::npos) {
    if (!readSome(master_, out, deadline)) return out;
  }
  // With want "ok" and out "is ok now" the match is at 3, so " now" goes to pending_ and "is ok"
  // is returned.
  pending_ = out.substr(at + want.size());
  out.resize(at + want.size());
  return out;
}

std::string Pty::readToEnd(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string out = std::move(pending_);
  pending_.clear();
  while (readSome(master_, out, deadline)) {
  }
  return out;
}

void Pty::keepOutputAsWritten() {
  struct termios raw = attributes();
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  setAttributes(raw);
}

struct termios Pty::attributes() const {
  struct termios attributes {};
  if (tcgetattr(master_, &attributes) != 0) throw std::runtime_error("tcgetattr on the pty failed");
  return attributes;
}

void Pty::setAttributes(const struct termios& attributes) {
  if (tcsetattr(master_, TCSANOW, &attributes) != 0) throw std::runtime_error("tcsetattr on the pty failed");
}

bool Pty::waitForAttributes(const std::function<bool(const struct termios&)>& test,
                            std::chrono::milliseconds timeout) const {
  // Nothing signals a change of attributes, so look again until the deadline.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (test(attributes())) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
}

PtyChild Pty::run(const std::function<int()>& body, PtyStdio stdio) {
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A process can take a controlling terminal only as the leader of a session that has none,
    // which setsid provides.
    setsid();
    int tty = open(slaveName_.c_str(), O_RDWR);  // becomes the controlling terminal
    if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) _exit(126);
    int in = stdio.in >= 0 ? stdio.in : tty;
    int out = stdio.out >= 0 ? stdio.out : tty;
    int err = stdio.err >= 0 ? stdio.err : tty;
    if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    // If one of the descriptors 0 to 2 was free, tty may itself be a standard stream, and closing
    // it would take that stream away.
    if (tty > 2) close(tty);
    // _exit keeps the child from running the parent's exit handlers and from flushing copied stdio
    // buffers a second time.
    _exit(body());
  }
  return PtyChild(pid);
}

PtyChild Pty::exec(const std::vector<std::string>& argv, std::optional<std::vector<std::string>> env,
                   PtyStdio stdio) {
  // Everything execve needs is built before the fork.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  if (env) {
    for (const std::string& entry : *env) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
  }
  // An env holding an empty vector gives the child an empty environment; only an absent env passes
  // on this process's own.
  char** environment = env ? envp.data() : environ;
  return run(
      [&] {
        execve(args[0], args.data(), environment);
        return 127;
      },
      stdio);
}

}  // namespace testing_support
