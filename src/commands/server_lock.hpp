// One run at a time changes the platform's token on this server.
//
// connect-server and disconnect-server each take an advisory lock (flock(2)
// on one file) before they touch the token and hold it until they are done:
// without it a disconnect-server could revoke the token a connect-server is
// delivering, and two disconnect-server runs would race for one revocation.
// The kernel releases the lock when the process ends, however it ends; the
// file itself is never written and stays behind, empty.
#pragma once

#include <chrono>
#include <string>

#include "support/context.hpp"
#include "support/error.hpp"
#include "support/fd.hpp"

namespace commands {

// The lock file, unless the environment variable kServerLockEnv names
// another (a system without /run/lock, or a test of its own).
inline constexpr const char* kServerLockPath = "/run/lock/tavrell-cpanel-plugin.lock";
inline constexpr const char* kServerLockEnv = "TVR_LOCK_FILE";

// How long a run waits for another one that holds the lock.
inline constexpr std::chrono::seconds kServerLockWait{30};

// The lock, held while the value lives.
class ServerLock {
 public:
  // Holds nothing.
  ServerLock() = default;

  // Takes the lock, waiting while another run holds it: up to
  // kServerLockWait, and no longer than `ctx` lives. The file is made with
  // owner-only permissions if it is missing; one that is a symbolic link,
  // not a regular file, has more than one name, or that another user owns
  // or may write is refused, never followed.
  static support::Result<ServerLock> Take(const support::Context& ctx);

 private:
  explicit ServerLock(support::Fd fd) : fd_(std::move(fd)) {}
  support::Fd fd_;
};

// The lock file this run uses: $TVR_LOCK_FILE when set and not empty, else
// kServerLockPath.
std::string ServerLockPath();

}  // namespace commands
