// A stretch of work that an interrupt must not cut short.
//
// While an InterruptWindow is open, SIGINT, SIGTERM and SIGHUP do not end
// the process at once. The first of them is recorded and cancels context(),
// so that the operation under way (one that takes that context) stops
// promptly; the owner sees it in signal() between its steps, finishes what
// must not be left half done, and ends the process by that signal with
// endBySignal().
//
// After the first signal, SIGINT and SIGTERM take their default action at
// once: whoever sends a second one insists. A further SIGHUP is ignored,
// because a hang-up comes more than once (the shell passes it on to its
// jobs, and the kernel sends it again to the foreground group when the
// shell goes).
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
  // Opens the window; context() ends with `parent` or at the first signal.
  explicit InterruptWindow(const Context& parent);
  InterruptWindow(const InterruptWindow&) = delete;
  InterruptWindow& operator=(const InterruptWindow&) = delete;
  ~InterruptWindow();

  const Context& context() const { return context_; }
  // The first signal that arrived, or 0.
  int signal() const;
  // Closes the window and ends the process by the signal that arrived.
  // Call it only when signal() is not 0.
  [[noreturn]] void endBySignal();

 private:
  static constexpr int kSignalCount = 3;
  // Restores the dispositions; gives the signal that arrived, or 0.
  int close();

  Context context_;
  bool open_ = true;
  bool installed_[kSignalCount] = {};
  struct sigaction previous_[kSignalCount] = {};
};

}  // namespace support
