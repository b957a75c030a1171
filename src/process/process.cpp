#include "process/process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "support/fd.hpp"
#include "support/format.hpp"
#include "support/os_error.hpp"

extern char** environ;

namespace process {
namespace {

std::string lowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// A pipe whose ends are close-on-exec and numbered above the standard
// descriptors: a pipe end that happened to be 1 or 2 (our own standard output
// closed) would be the very descriptor the child is to receive it on, and
// dup2 onto itself would leave it close-on-exec.
support::Error makePipe(support::Fd& read_end, support::Fd& write_end) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return support::Error::New("pipe: " + support::ErrnoText(errno));
  support::Fd fds[2] = {support::Fd(ends[0]), support::Fd(ends[1])};
  for (support::Fd& fd : fds) {
    if (fd.get() > STDERR_FILENO) continue;
    int moved = fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) return support::Error::New("pipe: " + support::ErrnoText(errno));
    fd = support::Fd(moved);
  }
  read_end = std::move(fds[0]);
  write_end = std::move(fds[1]);
  return support::Error();
}

bool inheritable(int fd) {
  int flags = fcntl(fd, F_GETFD);
  return flags >= 0 && (flags & FD_CLOEXEC) == 0;
}

// The descriptors above 2 that an exec would leave open: those without
// close-on-exec, such as libcurl's sockets or whatever our parent passed on.
//
// posix_spawn runs no code of ours in the child, and glibc's closefrom
// action needs close_range (Linux 5.9) or else /proc in the child, so the
// list is made here and each gets a close action. /proc/self/fd names exactly
// what is open; where /proc is not mounted, every number below the limit on
// open descriptors is asked instead.
std::vector<int> inheritableDescriptors() {
  std::vector<int> fds;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(dir)) {
      char* end = nullptr;
      long fd = std::strtol(entry->d_name, &end, 10);
      if (end == entry->d_name || *end != '\0' || fd <= STDERR_FILENO || fd == dirfd(dir)) continue;
      if (inheritable(static_cast<int>(fd))) fds.push_back(static_cast<int>(fd));
    }
    closedir(dir);
    return fds;
  }
  rlimit limit{};
  long highest = 1024;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    highest = static_cast<long>(limit.rlim_cur);
  }
  for (long fd = STDERR_FILENO + 1; fd < highest; ++fd) {
    if (inheritable(static_cast<int>(fd))) fds.push_back(static_cast<int>(fd));
  }
  return fds;
}

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// Standard input from the null device, standard output and error into the
// pipes, and nothing else open.
int setUpDescriptors(SpawnActions& actions, const support::Fd& out_write, const support::Fd& err_write) {
  int rc = posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(actions.get(), out_write.get(), STDOUT_FILENO);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(actions.get(), err_write.get(), STDERR_FILENO);
  for (int fd : inheritableDescriptors()) {
    if (rc == 0) rc = posix_spawn_file_actions_addclose(actions.get(), fd);
  }
  return rc;
}

// SIGPIPE as the child expects it, whether or not we ignore it (an ignored
// signal stays ignored across exec); a process group of its own on request.
int setUpAttributes(SpawnAttributes& attributes, const RunOptions& options) {
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  short flags = POSIX_SPAWN_SETSIGDEF;
  int rc = posix_spawnattr_setsigdefault(attributes.get(), &defaults);
  if (rc == 0 && options.ownProcessGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    rc = posix_spawnattr_setpgroup(attributes.get(), 0);
  }
  if (rc == 0) rc = posix_spawnattr_setflags(attributes.get(), flags);
  return rc;
}

// A started child. One that dies unwaited is killed and reaped, so no path
// out of Output leaves a process behind.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {
    // Lets the wait for the child's end share one poll with the pipes and the
    // context. Without it (Linux before 5.3) see ChildRun.
    pidfd_ = support::Fd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (running()) {
      kill();
      wait();
    }
  }

  bool running() const { return pid_ > 0; }
  // -1 when the kernel gives none, or once the child has been reaped.
  int pidfd() const { return pidfd_.get(); }
  void kill() const {
    if (running()) ::kill(pid_, SIGKILL);
  }
  // The child's wait status if it has ended, without waiting for it.
  std::optional<int> tryWait() {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
    pid_ = -1;
    pidfd_.reset();
    return status;
  }
  // Blocks until the child has ended and gives its wait status.
  int wait() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    pidfd_.reset();
    return status;
  }

 private:
  pid_t pid_;
  support::Fd pidfd_;
};

// Milliseconds until `deadline`, rounded up so the poll never wakes early and
// spins; -1 without a deadline.
int pollTimeout(const support::Context& ctx) {
  std::optional<support::Context::Clock::time_point> deadline = ctx.deadline();
  if (!deadline) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - support::Context::Clock::now()).count();
  if (left <= 0) return 0;
  return left > 1 << 30 ? 1 << 30 : static_cast<int>(left);
}

// The wait for a started child: its standard output collected, its standard
// error read and dropped, its end awaited together with the context's. The
// run is over once the child has been reaped and its pipes are closed; after
// the context ended, once the child has been reaped: it is killed then, and a
// descendant that still holds the pipes open is not waited for; after the
// interrupt, once the child has been reaped and what the pipes hold is read.
class ChildRun {
 public:
  ChildRun(const support::Context& ctx, const support::Context* interrupt, Child& child, support::Fd out,
           support::Fd err)
      : ctx_(ctx), interrupt_(interrupt), child_(child), out_(std::move(out)), err_(std::move(err)) {}

  // Waits until the run is over. Fails only when the wait itself does.
  support::Error wait() {
    support::Error failure;
    cancelIfEnded();
    noteInterrupt();
    while (!over() && failure.ok()) {
      if (mustReapWithoutPidfd()) {
        // The run is over with this reap: a context that ends while it
        // blocks no longer turns a child that ended by itself into a
        // cancelled run.
        reap();
        continue;
      }
      failure = awaitEvents();
      cancelIfEnded();
      noteInterrupt();
    }
    if (interrupted_ && !cancelled_) takeWhatIsThere();
    return failure;
  }

  // True when the context ended before the run was over.
  bool cancelled() const { return cancelled_; }
  // Once the run is over: the child's wait status.
  int status() const { return *status_; }
  secret::WipedString takeOutput() { return std::move(output_); }

 private:
  bool pipesClosed() const { return !out_.valid() && !err_.valid(); }
  bool over() const { return status_.has_value() && (cancelled_ || interrupted_ || pipesClosed()); }

  // The kill: once, as soon as the context has ended.
  void cancelIfEnded() {
    if (cancelled_ || ctx_.err().ok()) return;
    child_.kill();
    cancelled_ = true;
  }

  void noteInterrupt() {
    if (!interrupted_ && interrupt_ != nullptr && !interrupt_->err().ok()) interrupted_ = true;
  }

  // Without a pidfd (Linux before 5.3) the child's end cannot share the
  // poll; it is awaited directly: at once after the kill, which makes it
  // short, else once the pipes are closed, which the child's end brings
  // unless a descendant keeps them. After an interrupt it is looked for
  // between short polls instead (see awaitEvents).
  bool mustReapWithoutPidfd() const {
    return !status_.has_value() && child_.pidfd() < 0 && (cancelled_ || pipesClosed());
  }

  // The reap: blocks until the child has ended.
  void reap() { status_ = child_.wait(); }

  // One poll over the open pipes, the child's pidfd until it is reaped, and
  // the context's wake-up until the kill; then reads what came and reaps a
  // child that ended. A wake-up only sends the run back to the context check.
  support::Error awaitEvents() {
    // Room for all five: both pipes, the pidfd, the context's and the
    // interrupt's wake-ups.
    pollfd fds[5];
    nfds_t count = 0;
    auto watch = [&](int fd) {
      if (fd < 0) return -1;
      fds[count] = pollfd{fd, POLLIN, 0};
      return static_cast<int>(count++);
    };
    int out_slot = watch(out_.get());
    int err_slot = watch(err_.get());
    int child_slot = status_.has_value() ? -1 : watch(child_.pidfd());
    if (!cancelled_) watch(ctx_.wakeFd());
    if (!cancelled_ && !interrupted_ && interrupt_ != nullptr) watch(interrupt_->wakeFd());
    int timeout = cancelled_ ? -1 : pollTimeout(ctx_);
    bool lookForTheEnd = interrupted_ && !status_.has_value() && child_.pidfd() < 0;
    if (lookForTheEnd && (timeout < 0 || timeout > kLookForTheEndMs)) timeout = kLookForTheEndMs;
    if (poll(fds, count, timeout) < 0) {
      return errno == EINTR ? support::Error() : support::Error::New("poll: " + support::ErrnoText(errno));
    }
    if (out_slot >= 0 && fds[out_slot].revents != 0) drain(out_, &output_);
    if (err_slot >= 0 && fds[err_slot].revents != 0) drain(err_, nullptr);
    if (child_slot >= 0 && fds[child_slot].revents != 0) reap();
    if (lookForTheEnd) status_ = child_.tryWait();
    return support::Error();
  }

  // After an interrupt: what the pipes hold now, without waiting for more.
  void takeWhatIsThere() {
    for (support::Fd* fd : {&out_, &err_}) {
      while (fd->valid()) {
        pollfd ready{fd->get(), POLLIN, 0};
        int n = poll(&ready, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        drain(*fd, fd == &out_ ? &output_ : nullptr);
      }
    }
  }

  // Reads what is there; closes the descriptor at its end or on a fault.
  // The output may hold a token: the bytes read are wiped from the stack.
  static void drain(support::Fd& fd, secret::WipedString* sink) {
    char buffer[65536];
    ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      if (sink) sink->append(std::string_view(buffer, static_cast<size_t>(n)));
      explicit_bzero(buffer, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      fd.reset();
    }
  }

  // How often the end of a child is looked for after an interrupt, where no
  // pidfd tells it.
  static constexpr int kLookForTheEndMs = 50;

  const support::Context& ctx_;
  const support::Context* interrupt_;
  Child& child_;
  support::Fd out_;
  support::Fd err_;
  secret::WipedString output_;
  bool cancelled_ = false;
  bool interrupted_ = false;
  std::optional<int> status_;
};

}  // namespace

std::string ExitError::text() const {
  if (WIFEXITED(wait_status_)) return support::Sprintf("exit status %d", WEXITSTATUS(wait_status_));
  if (WIFSIGNALED(wait_status_)) {
    int sig = WTERMSIG(wait_status_);
    const char* description = strsignal(sig);
    std::string text = "signal: " + (description ? lowerCase(description) : support::Sprintf("%d", sig));
    if (WCOREDUMP(wait_status_)) text += " (core dumped)";
    return text;
  }
  return support::Sprintf("wait status %d", wait_status_);
}

support::Result<secret::WipedString> Output(const support::Context& ctx, const std::string& path, const std::vector<std::string>& args,
                           const RunOptions& options) {
  if (support::Error err = ctx.err(); !err.ok()) return err;

  support::Fd out_read, out_write, err_read, err_write;
  if (support::Error err = makePipe(out_read, out_write); !err.ok()) return err;
  if (support::Error err = makePipe(err_read, err_write); !err.ok()) return err;

  SpawnActions actions;
  SpawnAttributes attributes;
  int rc = setUpDescriptors(actions, out_write, err_write);
  if (rc == 0) rc = setUpAttributes(attributes, options);
  // "fork/exec <path>: <reason>" is the text earlier releases gave when
  // whmapi1 could not be started, and scripts that read the fatal line
  // match it; posix_spawn neither forks nor execs by that name, but the
  // text stays.
  if (rc != 0) return support::Error::New("fork/exec " + path + ": " + support::ErrnoText(rc));

  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  rc = posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), argv.data(), environ);
  if (rc != 0) return support::Error::New("fork/exec " + path + ": " + support::ErrnoText(rc));
  Child child(pid);
  // Only the child holds the write ends now, so its end (and its
  // descendants') is the pipes' end.
  out_write.reset();
  err_write.reset();

  ChildRun run(ctx, options.interrupt, child, std::move(out_read), std::move(err_read));
  // On a failure the child is killed and reaped on the way out.
  if (support::Error err = run.wait(); !err.ok()) return err;
  int status = run.status();
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    if (run.cancelled()) return ctx.err();
    return run.takeOutput();
  }
  return support::Error::Make<ExitError>(status);
}

}  // namespace process
