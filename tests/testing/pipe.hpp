// A pipe whose ends are closed when the value dies.
#pragma once

#include <string>

namespace testing_support {

class Pipe {
 public:
  // Both ends close on exec. Throws std::runtime_error on failure.
  Pipe();
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe();

  int readEnd() const { return fds_[0]; }
  int writeEnd() const { return fds_[1]; }
  void closeRead();
  void closeWrite();
  // What is in the pipe now, without waiting for more.
  std::string drain();

 private:
  int fds_[2];
};

}  // namespace testing_support
