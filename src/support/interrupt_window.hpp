// A stretch of work that an interrupt must not cut short.
//
// While an InterruptWindow is open, no signal that ends a process by default
// and that a user, a supervisor or a limit sends ends it at once: SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ,
// SIGVTALRM and SIGPROF. The first of them is recorded and cancels
// context(), so that the operation under way (one that takes that context)
// stops promptly, and gives finishing() its deadline, so that work that
// must be done all the same is bounded; the owner sees the signal in
// signal() between its steps, finishes what must not be left half done, and
// ends the process by that signal with endBySignal(). (SIGQUIT, SIGXCPU and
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
// Closing the window puts the previous dispositions back; a signal that was
// recorded and not acted on then takes its default action, as a blocked
// signal would when unblocked, so the process still ends by it. A signal
// that is ignored (nohup) or handled by someone else when the window opens
// is left alone. One window at a time: the handlers are process-wide.
#pragma once

#include <signal.h>

#include "support/context.hpp"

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
  // Closes the window and ends the process by the signal that arrived.
  // Call it only when signal() is not 0.
  [[noreturn]] void endBySignal();

 private:
  static constexpr int kSignalCount = 11;
  // Restores the dispositions; gives the signal that arrived, or 0.
  int close();

  Context context_;
  Context finishing_;
  bool open_ = true;
  bool installed_[kSignalCount] = {};
  struct sigaction previous_[kSignalCount] = {};
};

}  // namespace support
