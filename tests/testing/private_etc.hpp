// A child process with a private /etc: a writable copy of the machine's
// (an overlay whose changes live in a tmpfs) in a mount namespace of its
// own, so a test can lay out /etc/ssl or /etc/pki as another system has
// them without touching the machine's.
#pragma once

#include <functional>
#include <string>

namespace testing_support {

struct PrivateEtcResult {
  std::string skipped;  // why the private /etc could not be made (not root, no overlayfs); else empty
  std::string report;   // what `body` returned
  int exitStatus = -1;  // 0 when `body` returned; -1 when the child died
};

// Runs `body` in a forked child that sees the private /etc, and returns
// its report. Call it while the process has one thread: the child runs on
// from the fork. `body` must not use gtest's assertions, which would not
// reach this process; it tells what it found in its report.
PrivateEtcResult RunWithPrivateEtc(const std::function<std::string()>& body);

}  // namespace testing_support
