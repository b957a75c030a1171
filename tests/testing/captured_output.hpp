// Output captured in memory through a real descriptor (a memfd), read back
// whole: what a support::Writer, the logger or a redirected standard stream
// wrote. Header only, so that the fuzz targets use it too.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "support/writer.hpp"

namespace testing_support {

class CapturedOutput {
 public:
  // Throws std::runtime_error when no memfd can be made.
  CapturedOutput() : fd_(memfd_create("captured-output", MFD_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error("memfd_create failed");
  }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;
  ~CapturedOutput() { close(fd_); }

  int fd() const { return fd_; }
  support::Writer writer() const { return support::Writer(fd_); }

  // Everything written so far.
  std::string text() const {
    std::string out;
    char buffer[4096];
    ssize_t n;
    for (off_t at = 0; (n = pread(fd_, buffer, sizeof buffer, at)) > 0; at += n) {
      out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  }

 private:
  int fd_;
};

}  // namespace testing_support
