#include "support/interrupt_window.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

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

InterruptWindow::~InterruptWindow() { close(); }

int InterruptWindow::signal() const { return gArrived.load(); }

int InterruptWindow::close() {
  if (!open_) return 0;
  for (int i = 0; i < kSignalCount; ++i) {
    if (installed_[i]) sigaction(kSignals[i], &previous_[i], nullptr);
  }
  open_ = false;
  gContext.store(nullptr);
  gFinishing.store(nullptr);
  return gArrived.exchange(0);
}

Interrupted::Interrupted(int signal, Error left) : signal(signal) {
  if (!left.ok()) left_.push_back(std::move(left));
}

std::string Interrupted::text() const {
  const char* name = sigabbrev_np(signal);
  std::string out = name != nullptr ? std::string("interrupted by SIG") + name
                                    : "interrupted by signal " + std::to_string(signal);
  for (const Error& left : left_) out += "\n" + left.message();
  return out;
}

Error InterruptedBy(int signal, Error left) { return Error::Make<Interrupted>(signal, std::move(left)); }

void EndBySignal(int signal) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(signal, &byDefault, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  std::_Exit(128 + signal);
}

}  // namespace support
