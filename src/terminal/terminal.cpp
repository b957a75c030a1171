#include "terminal/terminal.hpp"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/os_error.hpp"

namespace terminal {
namespace {

// The signals that end the process by default while someone sits at the
// prompt. The program has no handlers of its own, so without ours an
// interrupt would leave the terminal without echo.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

// What the handler needs; set before the handlers go in. One prompt at a
// time: the program has one thread of control.
int gPromptFd = -1;
struct termios gSaved;

extern "C" void restoreAndReraise(int sig) {
  // Only async-signal-safe calls. SA_RESETHAND has already put the default
  // action back; the signal is blocked while we run, so raise() takes
  // effect as soon as we return and ends the process by that signal.
  int savedErrno = errno;
  tcsetattr(gPromptFd, TCSANOW, &gSaved);
  raise(sig);
  errno = savedErrno;
}

// Restores the saved attributes and removes the handlers, in that order, so
// a signal arriving in between still finds the terminal put back.
class PromptGuard {
 public:
  PromptGuard(int fd, const struct termios& saved) : fd_(fd) {
    gPromptFd = fd;
    gSaved = saved;
    for (int i = 0; i < kSignalCount; ++i) {
      installed_[i] = false;
      struct sigaction previous {};
      if (sigaction(kEndingSignals[i], nullptr, &previous) != 0) continue;
      // A signal that is ignored (nohup) or handled by someone else keeps
      // its disposition.
      if (previous.sa_handler != SIG_DFL || (previous.sa_flags & SA_SIGINFO)) continue;
      struct sigaction ours {};
      ours.sa_handler = restoreAndReraise;
      sigemptyset(&ours.sa_mask);
      ours.sa_flags = SA_RESETHAND;
      if (sigaction(kEndingSignals[i], &ours, &previous_[i]) == 0) installed_[i] = true;
    }
  }
  PromptGuard(const PromptGuard&) = delete;
  PromptGuard& operator=(const PromptGuard&) = delete;
  ~PromptGuard() {
    while (tcsetattr(fd_, TCSANOW, &gSaved) != 0 && errno == EINTR) {
    }
    for (int i = 0; i < kSignalCount; ++i) {
      if (installed_[i]) sigaction(kEndingSignals[i], &previous_[i], nullptr);
    }
  }

 private:
  int fd_;
  bool installed_[kSignalCount];
  struct sigaction previous_[kSignalCount];
};

}  // namespace

bool IsTerminal(int fd) {
  struct termios attributes;
  return tcgetattr(fd, &attributes) == 0;
}

support::Error SetBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return support::Error::Wrap("fcntl: ", support::ErrnoError(errno));
  if ((flags & O_NONBLOCK) == 0) return support::Error();
  if (fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return support::Error::Wrap("fcntl: ", support::ErrnoError(errno));
  return support::Error();
}

support::Error ReadLineNoEcho(int fd, secret::WipedString& line, std::size_t limit) {
  line.clear();

  struct termios saved;
  if (tcgetattr(fd, &saved) != 0) return support::ErrnoError(errno);
  struct termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ICANON | ISIG;
  quiet.c_iflag |= ICRNL;

  PromptGuard guard(fd, saved);
  if (tcsetattr(fd, TCSANOW, &quiet) != 0) return support::ErrnoError(errno);

  bool tooLong = false;
  for (;;) {
    char c = 0;
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return support::ErrnoError(errno);
    }
    if (n == 0) {
      if (!tooLong && line.empty()) return support::Error::New("EOF");
      break;
    }
    if (c == '\n') break;
    if (tooLong) {
      // Dropped: only the end of the line is awaited.
    } else if (c == '\b') {
      if (!line.empty()) line.pop_back();
    } else if (c != '\r' && line.size() < limit) {
      line.push_back(c);
    } else if (c != '\r') {
      tooLong = true;
      line.clear();
    }
    explicit_bzero(&c, sizeof c);
  }
  if (tooLong) return support::Error::New("line longer than " + std::to_string(limit) + " bytes");
  return support::Error();
}

}  // namespace terminal
