// Reading a regular file whole into memory of our own, and refusing at once
// what is no regular file.
#include "trust/file_snapshot.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "testing/temp_dir.hpp"

namespace trust {
namespace {

using testing_support::TempDir;

TEST(ReadSnapshot, GivesTheFilesContent) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string content;
  };
  const Case cases[] = {
      {"empty", ""},
      {"a line", "-----BEGIN CERTIFICATE-----\n"},
      {"more than one read with a zero byte", std::string(70000, 'x') + std::string(1, '\0') + "end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::Result<std::string> content = ReadSnapshot(dir.write("file", c.content));
    ASSERT_TRUE(content.ok()) << content.error().message();
    EXPECT_EQ(content.value(), c.content);
  }
}

// A FIFO that nobody writes to would block an ordinary open for ever.
TEST(ReadSnapshot, RefusesAtOnceWhatIsNoRegularFile) {
  TempDir dir;
  std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string path;
    std::string want;
  };
  const Case cases[] = {
      {"missing", dir.file("missing"), "open " + dir.file("missing") + ": no such file or directory"},
      {"a directory", dir.path(), "read " + dir.path() + ": is a directory"},
      {"a device", "/dev/zero", "read /dev/zero: not a regular file"},
      {"a FIFO", fifo, "read " + fifo + ": not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadSnapshot(c.path).error().message(), c.want);
  }
}

}  // namespace
}  // namespace trust
