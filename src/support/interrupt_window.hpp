// A stretch of work that an interrupt must not cut short.
//
// While an InterruptWindow is open, no signal that ends a process by default
// and that a user, a supervisor or a limit sends ends it at once: SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ,
// SIGVTALRM and SIGPROF. The first of them is recorded and cancels
// context(), so that the operation under way (one that takes that context)
// stops promptly, and gives finishing() its deadline, so that work that
// must be done all the same is bounded; the owner sees the signal in
// signal() between its steps, finishes what must not be left half done,
// closes the window and carries the signal back as data (the error
// `Interrupted`) to the entry, which writes the run's result and then ends
// the process by that signal with EndBySignal(). (SIGQUIT, SIGXCPU and
// SIGXFSZ would write a core image by default; whether one is written is
// the core-dump settings' business, not this window's.)
//
// After the first signal, SIGINT, SIGTERM and SIGQUIT take their default
// action at once: whoever sends a second one insists. The others, sent
// again, are ignored: they come more than once on their own (the shell
// passes a hang-up on to its jobs and the kernel sends it again to the
// foreground group when the shell goes; timers repeat; the kernel sends
// SIGXCPU every second past the soft limit).
//
// Closing the window puts the previous dispositions back and gives the
// signal that arrived; the destructor closes a window still open and does
// nothing more: it never ends the process, and a signal nobody took from
// close() is dropped. A signal that is ignored (nohup) or handled by someone
// else when the window opens is left alone. One window at a time: the
// handlers are process-wide.
#pragma once

#include <signal.h>

#include <vector>

#include "support/context.hpp"
#include "support/error.hpp"

namespace support {

class InterruptWindow {
 public:
  // Opens the window; context() ends with `parent` or at the first signal,
  // finishing() with `parent` or `grace` after the first signal.
  explicit InterruptWindow(const Context& parent, Context::Clock::duration grace = {});
  InterruptWindow(const InterruptWindow&) = delete;
  InterruptWindow& operator=(const InterruptWindow&) = delete;
  ~InterruptWindow();

  const Context& context() const { return context_; }
  const Context& finishing() const { return finishing_; }
  // The first signal that arrived, or 0.
  int signal() const;
  // Restores the dispositions; gives the signal that arrived, or 0. Later
  // calls give 0.
  int close();

 private:
  static constexpr int kSignalCount = 11;

  Context context_;
  Context finishing_;
  bool open_ = true;
  bool installed_[kSignalCount] = {};
  struct sigaction previous_[kSignalCount] = {};
};

// The error of a run that the signal `signal` interrupted: the entry writes
// the run's result, shows `left` (what the interrupt left undone, such as a
// revocation that failed) when it is not ok, and then ends the process by
// the signal. Its text names the signal, then gives `left`'s on a second
// line.
class Interrupted : public ErrorPayload {
 public:
  Interrupted(int signal, Error left);
  std::string text() const override;
  const std::vector<Error>& causes() const override { return left_; }

  const int signal;

 private:
  std::vector<Error> left_;
};

Error InterruptedBy(int signal, Error left = Error());

// Ends the process by `signal`: its default action back, unblocked, raised.
// A signal whose default is not to end the process ends it with status
// 128 + signal.
[[noreturn]] void EndBySignal(int signal);

}  // namespace support
