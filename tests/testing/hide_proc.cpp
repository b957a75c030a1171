/*
 * Gives the process its own mount namespace, detaches /proc there and checks that it is gone; the
 * first step that fails ends the sequence with its reason.
 */
#include "testing/hide_proc.hpp"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testing_support {

std::string HideProc() {
  if (unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
  // Private first, so that the detach stays in this namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("mount: ") + std::strerror(errno);
  }
  // MNT_DETACH succeeds even while /proc is in use.
  if (umount2("/proc", MNT_DETACH) != 0) return std::string("umount /proc: ") + std::strerror(errno);
  // A second mount beneath the detached one would still show.
  if (access("/proc/self/fd", F_OK) == 0) return "/proc is still there";
  return "";
}

}  // namespace testing_support
