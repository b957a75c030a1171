// No core image, whatever ends the process, and none for what it starts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "process/process.hpp"
#include "secret/core_dumps.hpp"
#include "testing/forked.hpp"
#include "testing/temp_dir.hpp"

namespace secret {
namespace {

// Files a crash left in `dir` ("core", "core.<pid>").
int CoreFiles(const std::string& dir) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    // rfind with position 0 can match at the start and nowhere else, so this is a prefix test:
    // "core" and "core.123" count, "score" does not.
    if (entry.path().filename().string().rfind("core", 0) == 0) ++count;
  }
  return count;
}

// A core_pattern that starts with '|' hands the image to a program instead of writing a file. An
// unreadable or empty pattern also gives false, which makes the caller skip.
bool CoresGoToFiles() {
  std::ifstream pattern("/proc/sys/kernel/core_pattern");
  std::string text;
  return std::getline(pattern, text) && !text.empty() && text[0] != '|';
}

TEST(DisableCoreDumps, ACrashLeavesNoCoreImage) {
  if (!CoresGoToFiles()) GTEST_SKIP() << "core images go to a helper here, not to a file";
  struct Case {
    const char* name;
    bool disabled;
    bool dumped;
  };
  // The first shows that this machine would dump a core.
  const Case cases[] = {{"as the process starts", false, true}, {"disabled", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    testing_support::Forked child = testing_support::RunForked([&](const testing_support::Report&) {
      rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
      // The limit goes up first, so that the undisabled case can dump at all, and the working
      // directory moves so that a relative core pattern lands in `dir`. Exit status 3 is an
      // ordinary exit, which the WIFSIGNALED check below turns into a failure.
      if (setrlimit(RLIMIT_CORE, &unlimited) != 0 || chdir(dir.path().c_str()) != 0) _exit(3);
      if (c.disabled) DisableCoreDumps();
      kill(getpid(), SIGABRT);
    });
    ASSERT_TRUE(child.status.has_value());
    ASSERT_TRUE(WIFSIGNALED(*child.status)) << child.ending();
    EXPECT_EQ(WCOREDUMP(*child.status) != 0, c.dumped);
    EXPECT_EQ(CoreFiles(dir.path()), c.dumped ? 1 : 0);
  }
}

TEST(DisableCoreDumps, AProgramStartedAfterwardsCannotDumpEither) {
  testing_support::Forked child = testing_support::RunForked([](const testing_support::Report& report) {
    DisableCoreDumps();
    // The shell inherits the limits of the process that starts it. It prints the soft limit, then
    // the hard one; a hard limit of 0 keeps an unprivileged program from raising the soft one
    // again.
    support::Result<WipedString> limits =
        process::Output(support::Context::WithTimeout(std::chrono::seconds(60)), "/bin/sh", {"sh", "-c", "ulimit -c; ulimit -H -c"});
    report(limits.ok() ? limits.value().str() : limits.error().message());
  });
  EXPECT_EQ(child.report, "0\n0\n");
}

}  // namespace
}  // namespace secret
