// Finding a program through PATH, with real files and directories.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "process/lookpath.hpp"
#include "testing/scoped.hpp"
#include "testing/temp_dir.hpp"

namespace process {
namespace {

using testing_support::ScopedCwd;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// Both texts are compared whole, so a change to the wording of LookPath's errors has to be made
// here too.
const char kNotFound[] = "exec: \"whmapi1\": executable file not found in $PATH";
const char kRelative[] = "exec: \"whmapi1\": cannot run executable found relative to current directory";

// Each case sets PATH over one shared tree and compares either the path found or the error text.
// The working directory holds the program as well, so an entry that leads there gives a match that
// is refused as relative.
TEST(LookPath, FirstExecutableNonDirectoryWins) {
  TempDir tmp;
  // cwd/        the working directory, holding the program and rel/whmapi1
  // skip/       a directory named whmapi1; skip2/ a file without x bits
  // one/, two/  the program
  const std::string root = tmp.path();
  for (const char* dir : {"skip", "one", "two", "cwd", "empty"}) std::filesystem::create_directory(root + "/" + dir);
  // A directory normally has x bits too, so a check of the permission alone would accept this one.
  std::filesystem::create_directory(root + "/skip/whmapi1");
  std::filesystem::create_directory(root + "/skip2");
  // Without any x bit, even root may not execute it, so the case holds whichever user runs the
  // tests.
  tmp.write("skip2/whmapi1", "#!/bin/sh\n", 0644);
  tmp.write("one/whmapi1", "#!/bin/sh\n", 0755);
  tmp.write("two/whmapi1", "#!/bin/sh\n", 0700);
  tmp.write("cwd/whmapi1", "#!/bin/sh\n", 0755);
  std::filesystem::create_directory(root + "/cwd/rel");
  tmp.write("cwd/rel/whmapi1", "#!/bin/sh\n", 0755);
  ScopedCwd cwd(root + "/cwd");

  struct Case {
    const char* name;
    // nullopt leaves PATH unset, while an empty string sets it to nothing; both are expected to
    // end in kNotFound.
    std::optional<std::string> path;
    std::string want;  // a path, or the error text
  };
  // An empty PATH has no entries, yet an empty entry beside a colon means the current directory. A
  // relative match ends the search with kRelative even when a later absolute entry holds the
  // program; a relative entry without a match is passed over.
  const Case cases[] = {
      {"found in the only entry", root + "/one", root + "/one/whmapi1"},
      {"trailing slash in the entry", root + "/one/", root + "/one/whmapi1"},
      {"missing entries skipped", root + "/none:" + root + "/empty:" + root + "/two", root + "/two/whmapi1"},
      {"directory and no x bits skipped", root + "/skip:" + root + "/skip2:" + root + "/one", root + "/one/whmapi1"},
      {"earlier entry wins", root + "/two:" + root + "/one", root + "/two/whmapi1"},
      {"not in any entry", root + "/empty:" + root + "/skip", kNotFound},
      {"empty PATH", std::string(), kNotFound},
      {"unset PATH", std::nullopt, kNotFound},
      {"leading empty entry is the current directory", ":" + root + "/one", kRelative},
      {"inner empty entry", root + "/empty::" + root + "/one", kRelative},
      {"trailing empty entry", root + "/empty:", kRelative},
      {"dot entry", ".:" + root + "/one", kRelative},
      {"relative entry", "rel:" + root + "/one", kRelative},
      {"relative entry without a match is passed", "nothing-here:" + root + "/one", root + "/one/whmapi1"},
  };
  for (const Case& c : cases) {
    ScopedEnv path("PATH", c.path);
    support::Result<std::string> got = LookPath("whmapi1");
    // Folds success and failure into one string, so a wrong outcome shows the path or error
    // actually returned.
    EXPECT_EQ(got.ok() ? got.value() : got.error().message(), c.want) << c.name;
  }
}

// The counterpart to the kRelative cases above: an empty entry is an error when it matches, not by
// merely being in PATH.
TEST(LookPath, EmptyEntryWithoutMatchInCurrentDirectoryMovesOn) {
  TempDir tmp;
  std::filesystem::create_directory(tmp.file("bin"));
  std::string program = tmp.write("bin/whmapi1", "#!/bin/sh\n", 0755);
  ScopedCwd cwd(tmp.path());  // holds bin/, not the program
  ScopedEnv path("PATH", ":" + tmp.file("bin"));
  support::Result<std::string> got = LookPath("whmapi1");
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got.value(), program);
}

}  // namespace
}  // namespace process
