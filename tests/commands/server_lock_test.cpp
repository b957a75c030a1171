// The lock that lets one run at a time change the token: what it takes,
// waits for and refuses, in a folder of the test's own (TVR_LOCK_FILE),
// never the machine's /run/lock.
#include "commands/server_lock.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testing/scoped.hpp"
#include "testing/temp_dir.hpp"

namespace commands {
namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;

// Ends the message for a file that was opened but then failed the ownership checks. The loop
// compares with it to tell which step must have refused.
const std::string kRefused =
    ": not a regular file of this user's alone (another user's, writable by others, or a second name of another "
    "file): refused";

TEST(ServerLock, RefusesAFileItDoesNotOwnAloneAndFollowsNoLink) {
  struct Case {
    std::string name;
    // Prepares the lock path before Take sees it; other already holds text that must survive.
    std::function<void(const std::string& lock, const std::string& other)> make;
    std::string errorAfterPath;
  };
  const std::vector<Case> cases = {
      {"a link to a file", [](const std::string& lock, const std::string& other) { symlink(other.c_str(), lock.c_str()); },
       ": too many levels of symbolic links"},
      {"a link to nothing", [](const std::string& lock, const std::string&) { symlink("made-through-the-link", lock.c_str()); },
       ": too many levels of symbolic links"},
      {"a FIFO", [](const std::string& lock, const std::string&) { mkfifo(lock.c_str(), 0600); }, kRefused},
      {"a second name", [](const std::string& lock, const std::string& other) { link(other.c_str(), lock.c_str()); },
       kRefused},
      {"writable by others",
       [](const std::string& lock, const std::string& other) {
         // The mode is set by chmod after the copy because chmod ignores the umask, which could
         // strip the write bits from a newly created file.
         std::filesystem::copy_file(other, lock);
         chmod(lock.c_str(), 0666);
       },
       kRefused},
      {"another user's",
       [](const std::string& lock, const std::string& other) {
         std::filesystem::copy_file(other, lock);
         // A failed assertion here leaves only the lambda, so the loop would still go on to Take.
         ASSERT_EQ(chown(lock.c_str(), 65534, 65534), 0);
       },
       kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Giving a file to another user needs root, so for anyone else this case is passed over
    // without a report.
    if (c.name == "another user's" && geteuid() != 0) continue;
    TempDir dir;
    const std::string lock = dir.file("server.lock");
    const std::string other = dir.write("other", "keep\n");
    c.make(lock, other);
    ScopedEnv env(kServerLockEnv, lock.c_str());
    support::Result<ServerLock> taken = ServerLock::Take(support::Context::Background());
    ASSERT_FALSE(taken.ok());
    // A link already fails in open, while a FIFO, a second name, a loose mode or a foreign owner
    // is found only after it, so the two groups name different steps.
    std::string prefix = c.errorAfterPath == kRefused ? "lock the server: lock file " : "lock the server: open ";
    EXPECT_EQ(taken.error().message(), prefix + lock + c.errorAfterPath);
    EXPECT_EQ(testing_support::ReadFile(other), "keep\n");
    // The dangling link's target is relative, so a creating open that followed it would make this
    // file beside the lock.
    EXPECT_FALSE(std::filesystem::exists(dir.file("made-through-the-link")));
  }
}

TEST(ServerLock, MakesAnOwnerOnlyFileAndWaitsWhileAnotherHoldsIt) {
  TempDir dir;
  const std::string lock = dir.file("server.lock");
  ScopedEnv env(kServerLockEnv, lock.c_str());
  // Cancelled beforehand, so a Take that would have to wait gives up at once instead of hanging
  // the test. A free lock is still taken with it, as the last step shows.
  support::Context ended = support::Context::WithCancel();
  ended.cancel();
  {
    support::Result<ServerLock> first = ServerLock::Take(support::Context::Background());
    ASSERT_TRUE(first.ok()) << first.error().message();
    struct stat st {};
    ASSERT_EQ(stat(lock.c_str(), &st), 0);
    // The mask drops the file type but keeps the set-id and sticky bits, so a stray one of those
    // fails the test too.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // Another open file, as another run has: it waits until its context ends.
    support::Result<ServerLock> second = ServerLock::Take(ended);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().message(), "another run of tavrell-cpanel-plugin holds this server (lock file " + lock + ")");
  }
  // Released with the value; the file stays and is taken again.
  support::Result<ServerLock> again = ServerLock::Take(ended);
  EXPECT_TRUE(again.ok()) << again.error().message();
}

TEST(ServerLock, PathIsRunLockUnlessTheEnvironmentNamesAnother) {
  {
    ScopedEnv unset(kServerLockEnv, nullptr);
    EXPECT_EQ(ServerLockPath(), "/run/lock/tavrell-cpanel-plugin.lock");
  }
  {
    // An empty value falls back to the default as well, so it does not become an empty path.
    ScopedEnv empty(kServerLockEnv, "");
    EXPECT_EQ(ServerLockPath(), "/run/lock/tavrell-cpanel-plugin.lock");
  }
  ScopedEnv named(kServerLockEnv, "/tmp/x.lock");
  EXPECT_EQ(ServerLockPath(), "/tmp/x.lock");
}

}  // namespace
}  // namespace commands
