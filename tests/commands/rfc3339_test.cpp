/*
 * Checks two renderings of a Unix time over one table of boundary values: Rfc3339Utc, which gives
 * no value when the year is outside 1 to 9999, and TimeText, which then writes the bare number
 * with a note.
 */
#include "commands/rfc3339.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace commands {
namespace {

TEST(Rfc3339Utc, WritesYearsOneTo9999AndNothingElse) {
  struct Case {
    std::string name;
    int64_t seconds;
    std::optional<std::string> date;
    std::string text;
  };
  const std::string outside = " (Unix time outside the years 1 to 9999)";
  // The limits come in pairs one second apart: 253402300799 still gives 9999-12-31T23:59:59Z,
  // while 253402300800 gives no date. The int64_t extremes exercise values where date arithmetic
  // could overflow if done before the range check.
  const std::vector<Case> cases = {
      {"the epoch", 0, "1970-01-01T00:00:00Z", "1970-01-01T00:00:00Z"},
      {"a token's time", 1765000000, "2025-12-06T05:46:40Z", "2025-12-06T05:46:40Z"},
      {"before the epoch", -1, "1969-12-31T23:59:59Z", "1969-12-31T23:59:59Z"},
      {"the first second of year 1", -62135596800, "0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
      {"year 999 has four digits", -30610310400, "0999-12-31T00:00:00Z", "0999-12-31T00:00:00Z"},
      {"the last second of 9999", 253402300799, "9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z"},
      {"year 10000", 253402300800, std::nullopt, "253402300800" + outside},
      {"year 0", -62135596801, std::nullopt, "-62135596801" + outside},
      {"the largest", std::numeric_limits<int64_t>::max(), std::nullopt, "9223372036854775807" + outside},
      {"the smallest", std::numeric_limits<int64_t>::min(), std::nullopt, "-9223372036854775808" + outside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Rfc3339Utc(c.seconds), c.date);
    EXPECT_EQ(TimeText(c.seconds), c.text);
  }
}

}  // namespace
}  // namespace commands
