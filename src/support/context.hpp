// A cancellation context: tells a long operation when to give up.
//
// Background() never ends. A context made WithCancel() ends when cancel() is
// called (from any thread, or from a signal handler); WithTimeout()/
// WithDeadline() end at their time; WithLaterDeadline() a given time after
// endIn() is called. A context made from a parent also ends when its parent
// does. Operations check err() before they start and,
// while they wait, watch wakeFd() (readable once cancelled) and deadline().
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "support/error.hpp"

namespace support {

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  static Context Background();
  static Context WithCancel();
  // Ends when `parent` ends or when cancel() is called; has the parent's
  // deadline. Cancelling it leaves the parent as it is.
  static Context WithCancel(const Context& parent);
  static Context WithDeadline(Clock::time_point deadline);
  static Context WithTimeout(Clock::duration timeout);
  // Ends when `parent` ends, when cancel() is called, or once the time given
  // to endIn() has passed: for work that must not be cut short at once, and
  // must not go on for long either, after something has happened.
  static Context WithLaterDeadline(const Context& parent);

  // Ends the context; later calls do nothing. No effect on Background().
  // Async-signal-safe: one atomic flag and one write(2).
  void cancel() const;
  // For a context made WithLaterDeadline(): it ends `timeout` from now.
  // Only the first call counts; no effect on other contexts.
  // Async-signal-safe: the clock, one atomic value and timerfd_settime(2).
  void endIn(Clock::duration timeout) const;
  // ok while the context lives; once it has ended, an error that says
  // whether it was cancelled or its deadline passed.
  Error err() const;
  std::optional<Clock::time_point> deadline() const;
  // A descriptor that becomes readable when the context (or its parent) is
  // cancelled; -1 when the context cannot be cancelled.
  int wakeFd() const;

 private:
  struct State;
  explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// The two texts a context ends with, as values callers can compare against.
const Error& ContextCanceled();
const Error& ContextDeadlineExceeded();

}  // namespace support
