// Mapping files read-only, and the errors that name what could not be
// mapped.
#include "trust/mapped_file.hpp"

#include <gtest/gtest.h>

#include <string>

#include "testing/temp_dir.hpp"

namespace trust {
namespace {

using testing_support::TempDir;

TEST(MappedFile, ShowsTheFilesContent) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string content;
  };
  // The empty file has a case of its own because mmap refuses a length of zero. The last content
  // is 12288 + 17 + 1 + 3 = 12309 bytes, so with pages of 4096 it ends inside the fourth.
  const Case cases[] = {
      {"empty", ""},
      {"a line", "-----BEGIN CERTIFICATE-----\n"},
      {"several pages with a zero byte", std::string(3 * 4096 + 17, 'x') + std::string(1, '\0') + "end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::Result<MappedFile> file = MappedFile::Open(dir.write("file", c.content));
    ASSERT_TRUE(file.ok()) << file.error().message();
    EXPECT_EQ(file.value().text(), c.content);

    // The content must survive the move; the value moved from is destroyed together with the new
    // one at the end of the round.
    MappedFile moved = std::move(file).value();
    EXPECT_EQ(moved.text(), c.content);
  }
}

TEST(MappedFile, NamesWhatItCannotMap) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string path;
    std::string want;
  };
  // The directory and the device exist, so their messages start with "read" and only the missing
  // file's with "open".
  const Case cases[] = {
      {"missing", dir.file("missing"), "open " + dir.file("missing") + ": no such file or directory"},
      {"a directory", dir.path(), "read " + dir.path() + ": is a directory"},
      {"a device", "/dev/null", "read /dev/null: not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MappedFile::Open(c.path).error().message(), c.want);
  }
}

}  // namespace
}  // namespace trust
