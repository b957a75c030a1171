#include "support/context.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace support {

struct Context::State {
  std::atomic<bool> cancelled{false};
  std::optional<Clock::time_point> deadline;
  int fd = -1;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (fd >= 0) close(fd);
  }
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

Error Context::err() const {
  if (!state_) return Error();
  if (state_->cancelled.load()) return ContextCanceled();
  if (state_->deadline && Clock::now() >= *state_->deadline) return ContextDeadlineExceeded();
  return Error();
}

std::optional<Context::Clock::time_point> Context::deadline() const {
  if (!state_) return std::nullopt;
  return state_->deadline;
}

int Context::wakeFd() const { return state_ ? state_->fd : -1; }

}  // namespace support
