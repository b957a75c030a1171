// Writing to a descriptor: every byte through interrupts and partial
// writes, and a failure that ends one write without ending the next.
#include "support/writer.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "testing/captured_output.hpp"
#include "testing/pipe.hpp"

namespace support {
namespace {

using testing_support::CapturedOutput;
using testing_support::Pipe;

std::atomic<int> gInterrupts{0};

// SIGALRM every `interval` for the life of the value, with a handler that
// does not restart system calls: a write blocked on a full pipe returns
// early, with part of its text or with EINTR.
class Interrupter {
 public:
  explicit Interrupter(suseconds_t intervalUs) {
    struct sigaction on {};
    on.sa_handler = [](int) { ++gInterrupts; };
    sigaction(SIGALRM, &on, &old_);
    itimerval every{{0, intervalUs}, {0, intervalUs}};
    setitimer(ITIMER_REAL, &every, nullptr);
  }
  ~Interrupter() {
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &old_, nullptr);
  }

 private:
  struct sigaction old_ {};
};

TEST(Writer, EveryByteArrivesThroughInterrupts) {
  Pipe pipe;
  fcntl(pipe.writeEnd(), F_SETPIPE_SZ, 4096);
  std::string text;
  for (int i = 0; text.size() < (1 << 20); ++i) text += std::to_string(i) + ",";

  // The reader never takes the interrupts, and starts reading only once a
  // few of them have met the write blocked on the full pipe.
  sigset_t alarm, before;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &alarm, &before);
  std::string got;
  std::thread reader([&] {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (gInterrupts < 3 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipe.readEnd(), buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
  });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  {
    gInterrupts = 0;
    Interrupter interrupter(200);
    Writer(pipe.writeEnd()).Write(text);
  }
  pipe.closeWrite();
  reader.join();

  EXPECT_GE(gInterrupts, 3);
  EXPECT_EQ(got.size(), text.size());
  EXPECT_TRUE(got == text) << "the bytes arrived out of order";
}

// A failing descriptor: the write returns, and once the same descriptor
// number leads somewhere writable the next write arrives there.
TEST(Writer, AFailureEndsOnlyThatWrite) {
  struct Case {
    const char* name;
    std::function<int()> failing;  // a descriptor that refuses writes
  };
  const Case cases[] = {
      {"device full", [] { return open("/dev/full", O_WRONLY | O_CLOEXEC); }},
      {"opened for reading only", [] { return open("/dev/null", O_RDONLY | O_CLOEXEC); }},
      {"pipe without a reader",
       [] {
         int ends[2];
         if (pipe2(ends, O_CLOEXEC) != 0) return -1;
         close(ends[0]);
         return ends[1];
       }},
  };
  // As in the program, a pipe without a reader fails the write with EPIPE
  // instead of ending the process.
  sighandler_t oldPipe = signal(SIGPIPE, SIG_IGN);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedOutput captured;
    int fd = c.failing();
    ASSERT_GE(fd, 0);
    Writer writer(fd);

    writer.Write("lost\n");
    ASSERT_EQ(dup3(captured.fd(), fd, O_CLOEXEC), fd);
    writer.Write("kept\n");
    close(fd);

    EXPECT_EQ(captured.text(), "kept\n");
  }
  signal(SIGPIPE, oldPipe);

  Writer closed(-1);
  closed.Write("nowhere");
}

// A non-blocking descriptor that is full (a pipe whose reader is slow, as a
// log collector leaves it): the write waits for room instead of giving up
// at the first EAGAIN, and the whole text arrives.
TEST(Writer, WaitsForRoomOnANonBlockingDescriptor) {
  Pipe pipe;
  fcntl(pipe.writeEnd(), F_SETFL, fcntl(pipe.writeEnd(), F_GETFL) | O_NONBLOCK);
  int capacity = fcntl(pipe.readEnd(), F_GETPIPE_SZ);
  std::string text(4 * static_cast<size_t>(capacity), 'x');
  text += "\n";

  std::thread writer([&] {
    Writer(pipe.writeEnd()).Write(text);
    pipe.closeWrite();
  });
  // The reader starts only once the pipe is full: the write has met EAGAIN.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (int queued = 0; queued < capacity && std::chrono::steady_clock::now() < deadline;) {
    if (ioctl(pipe.readEnd(), FIONREAD, &queued) != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::string got;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipe.readEnd(), buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
  writer.join();

  EXPECT_EQ(got.size(), text.size());
  EXPECT_TRUE(got == text);
}

}  // namespace
}  // namespace support
