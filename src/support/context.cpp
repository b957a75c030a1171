#include "support/context.hpp"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <limits>

namespace support {

// cancel() and endIn() run in signal handlers: the atomics must not hide a
// lock.
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<Context::Clock::rep>::is_always_lock_free);

namespace {
constexpr Context::Clock::rep kNoDeadline = std::numeric_limits<Context::Clock::rep>::max();
}  // namespace

struct Context::State {
  std::atomic<bool> cancelled{false};
  std::optional<Clock::time_point> deadline;
  // Set by endIn(), as a count of the clock's ticks; kNoDeadline until then.
  std::atomic<Clock::rep> laterDeadline{kNoDeadline};
  std::shared_ptr<const State> parent;
  int fd = -1;     // eventfd, written by cancel()
  int timer = -1;  // timerfd, armed by endIn(): wakes a waiter when the later deadline passes
  int watch = -1;  // epoll set of `fd` with the parent's wake descriptor and `timer`, when there are these

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (watch >= 0) close(watch);
    if (timer >= 0) close(timer);
    if (fd >= 0) close(fd);
  }

  Error err() const {
    if (cancelled.load()) return ContextCanceled();
    if (parent) {
      if (Error err = parent->err(); !err.ok()) return err;
    }
    std::optional<Clock::time_point> end = ownDeadline();
    if (end && Clock::now() >= *end) return ContextDeadlineExceeded();
    return Error();
  }
  // The earlier of the deadline given at the start and the one endIn() set.
  std::optional<Clock::time_point> ownDeadline() const {
    Clock::rep later = laterDeadline.load();
    if (later == kNoDeadline) return deadline;
    Clock::time_point laterPoint{Clock::duration(later)};
    return deadline && *deadline < laterPoint ? *deadline : laterPoint;
  }
  // Makes `other` wake a waiter too: adds it to the epoll set, made first
  // (with `fd` in it) when there is none. False when that fails.
  bool alsoWatch(int other) {
    if (fd < 0 || other < 0) return false;
    epoll_event event{};
    event.events = EPOLLIN;
    if (watch < 0) {
      watch = epoll_create1(EPOLL_CLOEXEC);
      if (watch < 0) return false;
      if (epoll_ctl(watch, EPOLL_CTL_ADD, fd, &event) != 0) {
        close(watch);
        watch = -1;
        return false;
      }
    }
    return epoll_ctl(watch, EPOLL_CTL_ADD, other, &event) == 0;
  }
  int wakeFd() const { return watch >= 0 ? watch : fd; }
};

const Error& ContextCanceled() {
  static const Error err = Error::New("context canceled");
  return err;
}

const Error& ContextDeadlineExceeded() {
  static const Error err = Error::New("context deadline exceeded");
  return err;
}

Context Context::Background() { return Context(nullptr); }

Context Context::WithCancel() {
  auto state = std::make_shared<State>();
  state->fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return Context(std::move(state));
}

Context Context::WithCancel(const Context& parent) {
  Context ctx = WithCancel();
  if (!parent.state_) return ctx;
  State& state = *ctx.state_;
  state.parent = parent.state_;
  state.deadline = parent.deadline();
  // One descriptor that wakes a waiter for either cancellation: an epoll set
  // is readable while any descriptor in it is.
  state.alsoWatch(parent.wakeFd());
  return ctx;
}

Context Context::WithLaterDeadline(const Context& parent) {
  Context ctx = WithCancel(parent);
  State& state = *ctx.state_;
  state.timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  // Without the timer a waiter still sees the later deadline through
  // deadline() once anything wakes it.
  state.alsoWatch(state.timer);
  return ctx;
}

Context Context::WithDeadline(Clock::time_point deadline) {
  Context ctx = WithCancel();
  ctx.state_->deadline = deadline;
  return ctx;
}

Context Context::WithTimeout(Clock::duration timeout) { return WithDeadline(Clock::now() + timeout); }

void Context::cancel() const {
  if (!state_ || state_->cancelled.exchange(true)) return;
  if (state_->fd >= 0) {
    uint64_t one = 1;
    ssize_t n = write(state_->fd, &one, sizeof one);
    (void)n;
  }
}

void Context::endIn(Clock::duration timeout) const {
  if (!state_) return;
  if (timeout < Clock::duration(1)) timeout = Clock::duration(1);  // a zero would disarm the timer
  Clock::rep none = kNoDeadline;
  Clock::rep at = (Clock::now() + timeout).time_since_epoch().count();
  if (!state_->laterDeadline.compare_exchange_strong(none, at) || state_->timer < 0) return;
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
  itimerspec once{};
  once.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
  once.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
  timerfd_settime(state_->timer, 0, &once, nullptr);
}

Error Context::err() const { return state_ ? state_->err() : Error(); }

std::optional<Context::Clock::time_point> Context::deadline() const {
  if (!state_) return std::nullopt;
  return state_->ownDeadline();
}

int Context::wakeFd() const { return state_ ? state_->wakeFd() : -1; }

}  // namespace support
