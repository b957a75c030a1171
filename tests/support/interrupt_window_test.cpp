// Interrupts held off while a window is open. Each case runs in a child
// process, since the point is how that process ends; the child reports the
// steps it lived through on a pipe.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include "support/interrupt_window.hpp"
#include "testing/pty.hpp"

namespace support {
namespace {

struct Ending {
  std::string steps;  // what the child wrote before it ended
  std::string how;    // "signal N", "exit N" or "still running"
};

// Runs `body` in a child; `step(text)` reports progress.
Ending RunInChild(const std::function<void(const std::function<void(const std::string&)>& step)>& body) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {"", "pipe failed"};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    body([&](const std::string& text) {
      if (write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(3);
    });
    _exit(0);
  }
  close(fds[1]);
  testing_support::PtyChild child(pid);  // killed at the deadline
  std::optional<int> status = child.wait();
  Ending ending;
  char buffer[256];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) ending.steps.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  if (!status) {
    ending.how = "still running";
  } else if (WIFSIGNALED(*status)) {
    ending.how = "signal " + std::to_string(WTERMSIG(*status));
  } else {
    ending.how = "exit " + std::to_string(WEXITSTATUS(*status));
  }
  return ending;
}

std::string Sig(int sig) { return "signal " + std::to_string(sig); }

TEST(InterruptWindow, HoldsTheFirstSignalUntilTheOwnerHasFinished) {
  using Step = std::function<void(const std::string&)>;
  struct Case {
    const char* name;
    std::function<void(const Step&)> body;
    std::string steps;
    std::string how;
  };
  const Case cases[] = {
      {"the window closes and the signal then ends the process",
       [](const Step& step) {
         {
           InterruptWindow window(Context::Background());
           kill(getpid(), SIGTERM);
           step(window.signal() == SIGTERM ? "held," : "lost,");
           step(window.context().err().ok() ? "context live," : "context cancelled,");
         }
         step("after the window");
       },
       "held,context cancelled,", Sig(SIGTERM)},
      {"the owner ends the process by the signal",
       [](const Step& step) {
         InterruptWindow window(Context::Background());
         kill(getpid(), SIGHUP);
         step("held,");
         window.endBySignal();
       },
       "held,", Sig(SIGHUP)},
      {"a second interrupt ends the process at once",
       [](const Step& step) {
         InterruptWindow window(Context::Background());
         kill(getpid(), SIGINT);
         step("first,");
         kill(getpid(), SIGINT);
         step("second,");
       },
       "first,", Sig(SIGINT)},
      {"a termination after an interrupt ends the process at once",
       [](const Step& step) {
         InterruptWindow window(Context::Background());
         kill(getpid(), SIGINT);
         step("first,");
         kill(getpid(), SIGTERM);
         step("second,");
       },
       "first,", Sig(SIGTERM)},
      {"a repeated hang-up is no second request",
       [](const Step& step) {
         InterruptWindow window(Context::Background());
         kill(getpid(), SIGHUP);
         kill(getpid(), SIGHUP);
         step(window.signal() == SIGHUP ? "both held," : "?,");
         window.endBySignal();
       },
       "both held,", Sig(SIGHUP)},
      {"an ignored hang-up stays ignored",
       [](const Step& step) {
         signal(SIGHUP, SIG_IGN);
         {
           InterruptWindow window(Context::Background());
           kill(getpid(), SIGHUP);
           step(window.signal() == 0 && window.context().err().ok() ? "unseen," : "seen,");
         }
         kill(getpid(), SIGHUP);
         step("still ignored");
       },
       "unseen,still ignored", "exit 0"},
      {"someone else's handler is kept",
       [](const Step& step) {
         static int handled = 0;
         signal(SIGINT, [](int) { ++handled; });
         {
           InterruptWindow window(Context::Background());
           kill(getpid(), SIGINT);
           step(window.signal() == 0 && handled == 1 ? "theirs," : "ours,");
         }
       },
       "theirs,", "exit 0"},
      {"after the window a signal takes its default action again",
       [](const Step& step) {
        { InterruptWindow window(Context::Background()); }
         step("closed,");
         kill(getpid(), SIGTERM);
         step("survived");
       },
       "closed,", Sig(SIGTERM)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ending ending = RunInChild(c.body);
    EXPECT_EQ(ending.steps, c.steps);
    EXPECT_EQ(ending.how, c.how);
  }
}

TEST(InterruptWindow, ItsContextEndsWithTheParent) {
  Context parent = Context::WithCancel();
  InterruptWindow window(parent);
  EXPECT_TRUE(window.context().err().ok());
  parent.cancel();
  EXPECT_EQ(window.context().err().message(), "context canceled");
  EXPECT_EQ(window.signal(), 0);
}

}  // namespace
}  // namespace support
