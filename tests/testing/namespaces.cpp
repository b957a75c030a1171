/*
 * Moves the calling process into new namespaces, directly if it may, otherwise through a new user
 * namespace that maps the caller's own ids to 0.
 */
#include "testing/namespaces.hpp"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testing_support {

namespace {

bool writeFile(const char* path, const std::string& text) {
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

}  // namespace

std::string UnshareAsRoot(int flags) {
  if (unshare(flags) == 0) return "";
  // Read before the second unshare: inside a user namespace that has no map yet, both calls would
  // return the overflow id.
  uid_t uid = getuid();
  gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER | flags) != 0) return std::string("unshare: ") + std::strerror(errno);
  // An unprivileged process may write gid_map only after setgroups is denied, so this write comes
  // first.
  if (!writeFile("/proc/self/setgroups", "deny") ||
      !writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
      !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")) {
    return "cannot map the user into the new user namespace";
  }
  return "";
}

}  // namespace testing_support
