#include "support/context.hpp"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace support {

// cancel() runs in signal handlers: the flag must not hide a lock.
static_assert(std::atomic<bool>::is_always_lock_free);

struct Context::State {
  std::atomic<bool> cancelled{false};
  std::optional<Clock::time_point> deadline;
  std::shared_ptr<const State> parent;
  int fd = -1;     // eventfd, written by cancel()
  int watch = -1;  // epoll set of `fd` and the parent's wake descriptor, when the parent has one

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (watch >= 0) close(watch);
    if (fd >= 0) close(fd);
  }

  Error err() const {
    if (cancelled.load()) return ContextCanceled();
    if (parent) {
      if (Error err = parent->err(); !err.ok()) return err;
    }
    if (deadline && Clock::now() >= *deadline) return ContextDeadlineExceeded();
    return Error();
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
  int parentFd = parent.wakeFd();
  if (parentFd < 0 || state.fd < 0) return ctx;
  int set = epoll_create1(EPOLL_CLOEXEC);
  if (set < 0) return ctx;
  epoll_event own{};
  own.events = EPOLLIN;
  epoll_event inherited = own;
  if (epoll_ctl(set, EPOLL_CTL_ADD, state.fd, &own) != 0 || epoll_ctl(set, EPOLL_CTL_ADD, parentFd, &inherited) != 0) {
    close(set);
    return ctx;
  }
  state.watch = set;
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

Error Context::err() const { return state_ ? state_->err() : Error(); }

std::optional<Context::Clock::time_point> Context::deadline() const {
  if (!state_) return std::nullopt;
  return state_->deadline;
}

int Context::wakeFd() const { return state_ ? state_->wakeFd() : -1; }

}  // namespace support
