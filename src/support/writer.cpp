#include "support/writer.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>

namespace support {
namespace {

using Clock = std::chrono::steady_clock;

// How long one Write waits in all, from the first time the descriptor takes
// nothing more, for room on it: long enough for any reader that still reads,
// short enough that one that has stopped cannot hold the program.
constexpr auto kRoomWaitLimit = std::chrono::seconds(10);

// Waits until `fd` takes more, or `deadline` passes (false then).
bool awaitRoom(int fd, Clock::time_point deadline) {
  while (true) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd room{fd, POLLOUT, 0};
    int n = poll(&room, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    // An error or a hang-up counts as room: the write that follows fails.
    return n > 0;
  }
}

}  // namespace

void Writer::Write(std::string_view text) const {
  std::optional<Clock::time_point> deadline;  // from the first wait for room
  while (!text.empty()) {
    ssize_t n = ::write(fd_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A non-blocking descriptor (a terminal or pipe shared with a program
      // that set it so) that is full for now.
      if (!deadline) deadline = Clock::now() + kRoomWaitLimit;
      if (!awaitRoom(fd_, *deadline)) return;
      continue;
    }
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace support
