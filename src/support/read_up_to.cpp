/*
 * Reads a descriptor piece by piece, waiting in poll before each read so that the context can end
 * the wait. The wait loop leaves the verdict on the context to ctx.err(), whatever woke it.
 */
#include "support/read_up_to.hpp"

#include <poll.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

#include "support/os_error.hpp"

namespace support {
namespace {

// Milliseconds until `ctx`'s deadline for poll(), -1 for none.
int pollTimeout(const Context& ctx) {
  std::optional<Context::Clock::time_point> deadline = ctx.deadline();
  if (!deadline) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Context::Clock::now()).count();
  // Rounding up keeps a remainder of 0.4 ms from becoming a zero timeout that would spin. The
  // lower bound matters because a negative timeout waits forever; the one-hour cap keeps the value
  // within int, and the caller simply polls again.
  return static_cast<int>(std::clamp<long long>(left, 0, 60 * 60 * 1000));
}

// Waits until `fd` has input (or its end) or `ctx` ends.
Error waitReadable(int fd, const Context& ctx) {
  pollfd ready[2] = {{fd, POLLIN, 0}, {ctx.wakeFd(), POLLIN, 0}};
  for (;;) {
    if (Error err = ctx.err(); !err.ok()) return err;
    int n = poll(ready, ctx.wakeFd() < 0 ? 1 : 2, pollTimeout(ctx));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (n > 0 && ready[1].revents != 0 && ready[0].revents == 0)) continue;  // ctx.err() tells
    return Error();
  }
}

}  // namespace

Error ReadUpTo(int fd, size_t most, const Context& ctx, const std::function<void(std::string_view)>& sink) {
  char chunk[4096];
  size_t got = 0;
  while (got < most) {
    if (Error err = waitReadable(fd, ctx); !err.ok()) return err;
    // With `most` at 5000, a full first read of 4096 leaves at most 904 for the next.
    ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, most - got));
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n < 0) return ErrnoError(errno);
    if (n == 0) return Error();
    got += static_cast<size_t>(n);
    sink(std::string_view(chunk, static_cast<size_t>(n)));
    explicit_bzero(chunk, static_cast<size_t>(n));
  }
  return Error();
}

}  // namespace support
