// Interrupts held off while a window is open. Each case runs in a child
// process, since the point is how that process ends; the child reports the
// steps it lived through on a pipe.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include "support/interrupt_window.hpp"
#include "testing/forked.hpp"
#include "testing/no_core_dumps.hpp"

namespace support {
namespace {

// The form in which Forked::ending() reports a death by signal, such as "signal 15" for SIGTERM on
// Linux.
std::string Sig(int sig) { return "signal " + std::to_string(sig); }

TEST(InterruptWindow, HoldsTheFirstSignalUntilTheOwnerHasFinished) {
  using Step = testing_support::Report;
  // `steps` is the joined text of the reports the child got through, and `how` is the way it
  // ended. A step missing from the expected text marks the point where the child must already be
  // dead.
  struct Case {
    const char* name;
    std::function<void(const Step&)> body;
    std::string steps;
    std::string how;
  };
  const Case cases[] = {
      {"closing gives the signal back, and the owner ends the process by it once it is done",
       [](const Step& step) {
         int sig = 0;
         {
           InterruptWindow window(Context::Background());
           // A signal that a single-threaded process sends itself, when not blocked, is delivered
           // before kill() returns, so the checks right after it need no waiting.
           kill(getpid(), SIGTERM);
           step(window.signal() == SIGTERM ? "held," : "lost,");
           step(window.context().err().ok() ? "context live," : "context cancelled,");
           // close() hands the held signal to the owner instead of acting on it. The process lives
           // on past the end of the scope, reports once more, and dies by that signal when
           // EndBySignal() raises it.
           sig = window.close();
         }
         step(sig == SIGTERM ? "given back," : "not given,");
         EndBySignal(sig);
       },
       "held,context cancelled,given back,", Sig(SIGTERM)},
      {"the destructor ends nothing",
       [](const Step& step) {
         {
           // Without close() nobody receives the held signal, so the child runs to its end and
           // exits with 0.
           InterruptWindow window(Context::Background());
           kill(getpid(), SIGHUP);
           step("held,");
         }
         step("after the window");
       },
       "held,after the window", "exit 0"},
      {"a second interrupt ends the process at once",
       [](const Step& step) {
         InterruptWindow window(Context::Background());
         kill(getpid(), SIGINT);
         step("first,");
         // The first SIGINT was held; this one must kill the child inside the call, so "second,"
         // is not reported.
         kill(getpid(), SIGINT);
         step("second,");
       },
       "first,", Sig(SIGINT)},
      {"a termination after an interrupt ends the process at once",
       [](const Step& step) {
         InterruptWindow window(Context::Background());
         kill(getpid(), SIGINT);
         step("first,");
         // The process ends by the second signal, not by the one being held: the expected ending
         // is SIGTERM although SIGINT came first.
         kill(getpid(), SIGTERM);
         step("second,");
       },
       "first,", Sig(SIGTERM)},
      {"a second Ctrl-\\ ends the process at once",
       [](const Step& step) {
         // SIGQUIT dumps core by default, and this child is meant to die of it.
         testing_support::NoCoreDumps noCores;
         InterruptWindow window(Context::Background());
         kill(getpid(), SIGQUIT);
         step("first,");
         kill(getpid(), SIGQUIT);
         step("second,");
       },
       "first,", Sig(SIGQUIT)},
      {"a repeated timer signal is no second request",
       [](const Step& step) {
         InterruptWindow window(Context::Background());
         kill(getpid(), SIGALRM);
         // Unlike a second SIGINT, a second SIGALRM leaves the process running. The signal stays
         // held and ends the process after close().
         kill(getpid(), SIGALRM);
         step(window.signal() == SIGALRM ? "both held," : "?,");
         EndBySignal(window.close());
       },
       "both held,", Sig(SIGALRM)},
      {"a repeated hang-up is no second request",
       [](const Step& step) {
         InterruptWindow window(Context::Background());
         kill(getpid(), SIGHUP);
         kill(getpid(), SIGHUP);
         step(window.signal() == SIGHUP ? "both held," : "?,");
         EndBySignal(window.close());
       },
       "both held,", Sig(SIGHUP)},
      {"an ignored hang-up stays ignored",
       [](const Step& step) {
         // The signal is ignored before the window opens, as nohup does for a program it starts.
         // The window must leave that in place, both while it is open and after it has gone:
         // "still ignored" is reached only if the second hang-up does nothing.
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
         // The counter is static because a signal handler must be a plain function, so the lambda
         // cannot capture. The handler having run exactly once, with signal() still 0, shows that
         // the window did not take its place.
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
         // The window has opened and closed by now without any signal. The SIGTERM below therefore
         // meets the default action, and "survived" is not reported.
         step("closed,");
         kill(getpid(), SIGTERM);
         step("survived");
       },
       "closed,", Sig(SIGTERM)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::Forked child = testing_support::RunForked(c.body);
    // Both halves are needed: the report shows how far the child came, and the ending shows what
    // stopped it.
    EXPECT_EQ(child.report, c.steps);
    EXPECT_EQ(child.ending(), c.how);
  }
}

TEST(InterruptWindow, ItsContextEndsWithTheParent) {
  Context parent = Context::WithCancel();
  InterruptWindow window(parent);
  EXPECT_TRUE(window.context().err().ok());
  parent.cancel();
  EXPECT_EQ(window.context().err().message(), "context canceled");
  // The context ended through its parent, so no signal may be reported as the reason.
  EXPECT_EQ(window.signal(), 0);
}

// Each signal that ends a process by default and that an operator, a
// supervisor or a limit sends is held like an interrupt, and then ends the
// process.
TEST(InterruptWindow, HoldsEverySignalThatWouldEndTheProcess) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF}) {
    SCOPED_TRACE(strsignal(sig));
    testing_support::Forked child = testing_support::RunForked([sig](const testing_support::Report& step) {
      // SIGQUIT, SIGXCPU and SIGXFSZ dump core by default, and EndBySignal() ends the child by the
      // very signal under test.
      testing_support::NoCoreDumps noCores;
      InterruptWindow window(Context::Background());
      kill(getpid(), sig);
      // Holding a signal does two things at once: it is remembered for close(), and context() is
      // cancelled so that work in progress can stop.
      step(window.signal() == sig && !window.context().err().ok() ? "held," : "lost,");
      EndBySignal(window.close());
    });
    EXPECT_EQ(child.report, "held,");
    EXPECT_EQ(child.ending(), Sig(sig));
  }
}

// finishing() lives on after the first signal, for `grace`, then ends.
TEST(InterruptWindow, FinishingEndsAWhileAfterTheSignal) {
  testing_support::Forked child = testing_support::RunForked([](const testing_support::Report& step) {
    // The grace period is 20 ms. It starts with the signal and not with the window, which is why
    // finishing() has no deadline in the first step.
    InterruptWindow window(Context::Background(), std::chrono::milliseconds(20));
    step(window.finishing().err().ok() && !window.finishing().deadline() ? "live," : "ended,");
    kill(getpid(), SIGTERM);
    step(window.finishing().deadline() ? "bounded," : "unbounded,");
    // The descriptor must become readable when the grace runs out. The limit of 5000 ms is far
    // above the 20 ms expected, so a slow machine does not fail the test, and a missing wake-up
    // still ends it.
    pollfd p{window.finishing().wakeFd(), POLLIN, 0};
    step(poll(&p, 1, 5000) == 1 ? "woken," : "not woken,");
    step(window.finishing().err().message());
    EndBySignal(window.close());
  });
  EXPECT_EQ(child.report, "live,bounded,woken,context deadline exceeded");
  EXPECT_EQ(child.ending(), Sig(SIGTERM));
}

}  // namespace
}  // namespace support
