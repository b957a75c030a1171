// File descriptors: one owned descriptor, and writing all of a text.
#pragma once

#include <unistd.h>

#include <string_view>
#include <utility>

namespace support {

// One owned file descriptor, closed when the value dies.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Writes all of `data` to `fd`, retrying after interruptions. A failure
// ends the write silently: callers use it for output whose loss they can
// do nothing about (log lines, prompts).
void WriteAll(int fd, std::string_view data);

}  // namespace support
