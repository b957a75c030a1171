/*
 * Captures output in an anonymous in-memory file, which the kernel frees once its last descriptor
 * is closed.
 */
#include "testing/captured_output.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>

namespace testing_support {

CapturedOutput::CapturedOutput() : fd_(memfd_create("captured-output", MFD_CLOEXEC)) {
  if (fd_ < 0) throw std::runtime_error("memfd_create failed");
}

CapturedOutput::~CapturedOutput() { close(fd_); }

std::string CapturedOutput::text() const {
  std::string out;
  char buffer[4096];
  ssize_t n;
  // pread takes its own position, so reading leaves the shared offset where the next write
  // continues.
  for (off_t at = 0; (n = pread(fd_, buffer, sizeof buffer, at)) > 0; at += n) {
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace testing_support
