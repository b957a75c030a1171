#include "support/interrupt_window.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <iterator>

namespace support {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP,  SIGQUIT,   SIGUSR1, SIGUSR2,
                            SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};
// Sent a second time, these mean that the sender insists.
constexpr int kInsisting[] = {SIGINT, SIGTERM, SIGQUIT};

// What the handler reads and writes. It may run on any thread (libcurl's
// resolver threads do not block signals), so both are atomics, and neither
// hides a lock.
std::atomic<int> gArrived{0};
std::atomic<const Context*> gContext{nullptr};
std::atomic<const Context*> gFinishing{nullptr};
std::atomic<Context::Clock::rep> gGrace{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<const Context*>::is_always_lock_free &&
              std::atomic<Context::Clock::rep>::is_always_lock_free);

extern "C" void onInterrupt(int sig);

// A second insisting signal must end the process at once: it gets the
// default action back, unless someone else's disposition was kept for it.
void insistingEndsAtOnce() {
  for (int sig : kInsisting) {
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) != 0 || current.sa_handler != onInterrupt) continue;
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(sig, &byDefault, nullptr);
  }
}

extern "C" void onInterrupt(int sig) {
  // Only async-signal-safe work: atomics, sigaction, the context's cancel()
  // (one atomic flag and one write(2)) and endIn() (the clock, one atomic
  // value and timerfd_settime(2)).
  int savedErrno = errno;
  int none = 0;
  if (gArrived.compare_exchange_strong(none, sig)) {
    insistingEndsAtOnce();
    if (const Context* ctx = gContext.load()) ctx->cancel();
    if (const Context* ctx = gFinishing.load()) ctx->endIn(Context::Clock::duration(gGrace.load()));
  }
  errno = savedErrno;
}

}  // namespace

InterruptWindow::InterruptWindow(const Context& parent, Context::Clock::duration grace)
    : context_(Context::WithCancel(parent)), finishing_(Context::WithLaterDeadline(parent)) {
  gArrived.store(0);
  gGrace.store(grace.count());
  gContext.store(&context_);
  gFinishing.store(&finishing_);
  static_assert(std::size(kSignals) == kSignalCount);
  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction before {};
    if (sigaction(kSignals[i], nullptr, &before) != 0) continue;
    if (before.sa_handler != SIG_DFL || (before.sa_flags & SA_SIGINFO) != 0) continue;
    struct sigaction ours {};
    ours.sa_handler = onInterrupt;
    sigemptyset(&ours.sa_mask);
    for (int sig : kSignals) sigaddset(&ours.sa_mask, sig);
    // Interrupted reads, writes and waits carry on; poll(2) still returns
    // early, which is what wakes a waiter to look at the context.
    ours.sa_flags = SA_RESTART;
    installed_[i] = sigaction(kSignals[i], &ours, &previous_[i]) == 0;
  }
}

InterruptWindow::~InterruptWindow() {
  if (!open_) return;
  if (int sig = close(); sig != 0) {
    raise(sig);
    std::_Exit(128 + sig);
  }
}

int InterruptWindow::signal() const { return gArrived.load(); }

int InterruptWindow::close() {
  for (int i = 0; i < kSignalCount; ++i) {
    if (installed_[i]) sigaction(kSignals[i], &previous_[i], nullptr);
  }
  open_ = false;
  gContext.store(nullptr);
  gFinishing.store(nullptr);
  return gArrived.exchange(0);
}

void InterruptWindow::endBySignal() {
  int sig = open_ ? close() : 0;
  // Only signals whose disposition was the default were handled, so the
  // default is what they find now: the process ends here.
  if (sig != 0) raise(sig);
  std::_Exit(sig != 0 ? 128 + sig : 1);
}

}  // namespace support
