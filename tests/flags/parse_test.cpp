// Reading one level's options: where the positional arguments start, what
// the options hold, and the spellings of a boolean.
#include "flags/parse.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace flags {
namespace {

using Args = std::vector<std::string>;

// Only force has a default, so an untouched level reads "false" for it and "" for the other two.
std::vector<Flag> levelFlags() {
  Flag file;
  file.name = "file";
  Flag force;
  force.name = "force";
  force.kind = Kind::Bool;
  force.defaultValue = "false";
  Flag name;
  name.name = "name";
  name.aliases = {"n"};
  return {file, force, name};
}

// A "--" ends the options only where an option could start. In {"--file", "--", "x"} it is the
// value of file, and x is the first positional. In {"-n", "a", "--", "--", "x"} the first one is
// dropped and the second stays as a positional.
TEST(FlagsParseLevel, PositionalArgumentsStartWhereOptionsEnd) {
  struct Case {
    const char* name;
    Args args;
    Args positional;
    std::string file, force, nameValue;
    std::string usageError;
  };
  const Case cases[] = {
      {"no arguments", {}, {}, "", "false", "", ""},
      {"options, then positionals", {"--force", "--file", "f", "extra", "--name", "x"}, {"extra", "--name", "x"},
       "f", "true", "", ""},
      {"boolean takes no separate value", {"--force", "false", "--name", "x"}, {"false", "--name", "x"}, "",
       "true", "", ""},
      {"double dash is dropped", {"--", "--file"}, {"--file"}, "", "false", "", ""},
      {"only the first double dash", {"-n", "a", "--", "--", "x"}, {"--", "x"}, "", "false", "a", ""},
      {"single dash is positional", {"-", "--file", "x"}, {"-", "--file", "x"}, "", "false", "", ""},
      {"value taken whatever it looks like", {"--file", "--", "x"}, {"x"}, "--", "false", "", ""},
      {"usage error, no positionals", {"--bogus", "x"}, {}, "", "false", "", "flag provided but not defined: -bogus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The values are checked after a usage error too: for "--bogus" they still hold the defaults,
    // and the positionals are empty although "x" followed.
    ParsedLevel level = ParseLevel(levelFlags(), c.args);
    EXPECT_EQ(level.positional, c.positional);
    EXPECT_EQ(level.values.String("file"), c.file);
    EXPECT_EQ(level.values.String("force"), c.force);
    EXPECT_EQ(level.values.String("name"), c.nameValue);
    EXPECT_EQ(level.usageError.message(), c.usageError);
  }
}

// The result is an optional, so a refused text (nullopt) stays distinct from a valid false. Case
// is not simply ignored, as "tRUE" is refused, and surrounding spaces are not trimmed.
TEST(FlagsParseBool, AcceptsExactlyTheTwelveSpellings) {
  for (const char* yes : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_EQ(ParseBool(yes), true) << yes;
  for (const char* no : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_EQ(ParseBool(no), false) << no;
  for (const char* bad : {"", "yes", "tRUE", "2", " true", "true "}) EXPECT_EQ(ParseBool(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace flags
