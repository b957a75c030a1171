// Output captured in memory through a real descriptor (a memfd), read back
// whole: what a support::Writer, the logger or a child's standard stream
// wrote.
#pragma once

#include <string>

#include "support/writer.hpp"

namespace testing_support {

class CapturedOutput {
 public:
  // Throws std::runtime_error when no memfd can be made.
  CapturedOutput();
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;
  ~CapturedOutput();

  int fd() const { return fd_; }
  support::Writer writer() const { return support::Writer(fd_); }
  // Everything written so far.
  std::string text() const;

 private:
  int fd_;
};

}  // namespace testing_support
