// Output to a file descriptor: the one way the program writes what it shows
// (help screens, usage errors, the prompt, guidance, the success line, log
// lines).
#pragma once

#include <string_view>

namespace support {

// Writes texts to a descriptor it does not own. Nothing is buffered: each
// Write hands its whole text to the descriptor before it returns, retrying
// after an interruption and after a partial write, and waiting for room on
// a non-blocking descriptor that is full for now (up to 10 seconds in all
// for one Write). A failure ends that Write silently, since nobody could be
// told about output that cannot be written; the next Write tries again.
// Nothing is thrown.
class Writer {
 public:
  explicit constexpr Writer(int fd) : fd_(fd) {}

  void Write(std::string_view text) const;
  int fd() const { return fd_; }

 private:
  int fd_;
};

inline constexpr Writer kStandardOutput{1};
inline constexpr Writer kStandardError{2};

}  // namespace support
