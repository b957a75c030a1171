// A cancellation context: tells a long operation when to give up.
//
// Background() never ends. A context made WithCancel() ends when cancel() is
// called (from any thread, or from a signal handler); WithTimeout()/
// WithDeadline() end at their time. A context made WithCancel(parent) also
// ends when its parent does. Operations check err() before they start and,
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

  // Ends the context; later calls do nothing. No effect on Background().
  // Async-signal-safe: one atomic flag and one write(2).
  void cancel() const;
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
