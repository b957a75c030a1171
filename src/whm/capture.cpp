/*
 * Collects what is written to a pipe in a string that a thread fills and that is handed out after
 * the thread has ended.
 */
#include "whm/capture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace whm {

Capture::Capture() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  read_ = support::Fd(ends[0]);
  write_ = support::Fd(ends[1]);
  drain_ = std::thread([this] {
    char chunk[4096];
    for (;;) {
      ssize_t n = ::read(read_.get(), chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      text_.append(chunk, static_cast<size_t>(n));
    }
  });
}

Capture::~Capture() { finish(); }

void Capture::finish() {
  // The thread's read keeps waiting while the writing end is open, so closing comes before the
  // join.
  write_ = support::Fd();
  if (drain_.joinable()) drain_.join();
}

const std::string& Capture::text() {
  finish();
  return text_;
}

}  // namespace whm
