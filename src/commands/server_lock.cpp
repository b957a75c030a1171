#include "commands/server_lock.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "support/format.hpp"
#include "support/os_error.hpp"

namespace commands {
namespace {

using Clock = support::Context::Clock;

// How often a waiting run tries the lock again.
constexpr auto kServerLockRetry = std::chrono::milliseconds(50);

// Opened without following a link and without waiting on a FIFO, close on
// exec so that no whmapi1 (or what it leaves running) inherits the lock;
// then what was opened is checked, not the name.
support::Result<support::Fd> openLockFile(const std::string& path) {
  support::Fd fd(open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
  if (!fd.valid()) return support::PathError("open", path, errno);
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) return support::PathError("stat", path, errno);
  bool ours = S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == geteuid() &&
              (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  if (!ours) {
    return support::Error::New("lock file " + path +
                               ": not a regular file of this user's alone (another user's, writable by others, "
                               "or a second name of another file): refused");
  }
  return fd;
}

std::string heldText(const std::string& path) {
  return "another run of tavrell-cpanel-plugin holds this server (lock file " + path + ")";
}

// Waits for the next try, or until `ctx` ends.
void waitToRetry(const support::Context& ctx, Clock::time_point giveUp) {
  Clock::time_point until = std::min(Clock::now() + kServerLockRetry, giveUp);
  if (std::optional<Clock::time_point> deadline = ctx.deadline()) until = std::min(until, *deadline);
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
  pollfd wake = {ctx.wakeFd(), POLLIN, 0};
  poll(&wake, ctx.wakeFd() < 0 ? 0 : 1, static_cast<int>(std::max<decltype(ms)>(ms, 0)));
}

}  // namespace

std::string ServerLockPath() {
  const char* path = std::getenv(kServerLockEnv);
  return path != nullptr && *path != '\0' ? std::string(path) : std::string(kServerLockPath);
}

support::Result<ServerLock> ServerLock::Take(const support::Context& ctx) {
  const std::string path = ServerLockPath();
  support::Result<support::Fd> fd = openLockFile(path);
  if (!fd.ok()) return support::Error::Wrap("lock the server: ", fd.error());
  const Clock::time_point giveUp = Clock::now() + kServerLockWait;
  for (;;) {
    if (flock(fd.value().get(), LOCK_EX | LOCK_NB) == 0) return ServerLock(std::move(fd).value());
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return support::Error::Wrap("lock the server: ", support::PathError("flock", path, errno));
    // The run's own deadline names itself in front of the error.
    if (!ctx.err().ok()) return support::Error::New(heldText(path));
    if (Clock::now() >= giveUp) {
      return support::Error::New(heldText(path) + support::Sprintf(" and did not end within %llds",
                                                                   static_cast<long long>(kServerLockWait.count())));
    }
    waitToRetry(ctx, giveUp);
  }
}

}  // namespace commands
