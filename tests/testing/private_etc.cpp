/*
 * Runs a function in a forked child whose /etc is an overlay, and carries text back to the parent
 * through a pipe. The child sets up its mounts first, then writes either the reason why that
 * failed or the report of the function. Its exit status tells the parent which of the two the text
 * is.
 */
#include "testing/private_etc.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "support/fd.hpp"
#include "support/writer.hpp"
#include "testing/temp_dir.hpp"

namespace testing_support {

namespace {

// Exit status of a child that could not set up its /etc; the parent then stores the piped text as
// the reason.
constexpr int kSkipped = 77;

// Gives the child's mount namespace a writable /etc over the real one,
// with `scratch` (a tmpfs there) holding the changes; "" on success.
std::string privateEtc(const std::string& scratch) {
  auto failed = [](const std::string& what) { return what + ": " + std::strerror(errno); };
  if (unshare(CLONE_NEWNS) != 0) return failed("unshare(CLONE_NEWNS)");
  // Nothing mounted from here on may reach the machine's namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return failed("making / private");
  if (mount("tmpfs", scratch.c_str(), "tmpfs", 0, "mode=0700") != 0) return failed("mounting a tmpfs");
  // overlayfs needs upperdir and workdir on the same filesystem, so both are made inside the
  // tmpfs.
  std::string upper = scratch + "/upper", work = scratch + "/work";
  if (mkdir(upper.c_str(), 0755) != 0 || mkdir(work.c_str(), 0755) != 0) return failed("mkdir");
  std::string options = "lowerdir=/etc,upperdir=" + upper + ",workdir=" + work;
  if (mount("overlay", "/etc", "overlay", 0, options.c_str()) != 0) return failed("mounting an overlay on /etc");
  return "";
}

}  // namespace

PrivateEtcResult RunWithPrivateEtc(const std::function<std::string()>& body) {
  TempDir scratch;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return {std::string("pipe: ") + std::strerror(errno), "", -1};
  support::Fd readEnd(ends[0]), writeEnd(ends[1]);
  pid_t pid = fork();
  if (pid < 0) return {std::string("fork: ") + std::strerror(errno), "", -1};
  if (pid == 0) {
    readEnd.reset();
    std::string why = privateEtc(scratch.path());
    if (!why.empty()) {
      support::Writer(writeEnd.get()).Write(why);
      // _exit runs no destructors, so the child's copy of scratch does not clean up a directory
      // that belongs to the parent.
      _exit(kSkipped);
    }
    std::string report;
    try {
      report = body();
    } catch (const std::exception& e) {
      report += std::string("exception: ") + e.what();
    }
    support::Writer(writeEnd.get()).Write(report);
    _exit(0);
  }
  // As long as the parent holds a write end itself, the loop below would never see the end of the
  // pipe.
  writeEnd.reset();
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(readEnd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  // Waiting comes after reading: a child whose report overfills the pipe blocks until somebody
  // reads, so waiting first could deadlock.
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  PrivateEtcResult result;
  if (WIFEXITED(status) && WEXITSTATUS(status) == kSkipped) {
    result.skipped = text;
    return result;
  }
  result.report = text;
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace testing_support
