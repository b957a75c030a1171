/*
 * Owns the two descriptors of a pipe, with -1 marking an end already closed, so that closing an
 * end early and then destroying the object closes it once.
 */
#include "testing/pipe.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

namespace testing_support {

Pipe::Pipe() {
  if (pipe2(fds_, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
}

Pipe::~Pipe() {
  closeRead();
  closeWrite();
}

void Pipe::closeRead() {
  if (fds_[0] >= 0) close(fds_[0]);
  fds_[0] = -1;
}

void Pipe::closeWrite() {
  if (fds_[1] >= 0) close(fds_[1]);
  fds_[1] = -1;
}

std::string Pipe::drain() {
  // In non-blocking mode, read fails on an empty pipe whose write end is still open, which ends
  // the loop below. The read end stays non-blocking afterwards.
  fcntl(fds_[0], F_SETFL, fcntl(fds_[0], F_GETFL) | O_NONBLOCK);
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds_[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  return out;
}

}  // namespace testing_support
