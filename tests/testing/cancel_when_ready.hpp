// Cancels a context once a child process says it is running.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "support/context.hpp"

namespace testing_support {

// Cancels `ctx` once something has been written into the FIFO `fifo` (the
// child's "I am running"), so the cancellation falls while the child runs.
// The wait is bounded: after 30 s it cancels anyway.
inline std::thread CancelWhenReady(const support::Context& ctx, const std::string& fifo) {
  return std::thread([ctx, fifo] {
    int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, 30000);
      close(fd);
    }
    ctx.cancel();
  });
}

}  // namespace testing_support
