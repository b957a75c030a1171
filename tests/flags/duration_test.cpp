// Durations on the command line: what reads, what is refused, and the text
// a duration is shown as again.
#include "flags/duration.hpp"

#include <gtest/gtest.h>

#include "flags/parse.hpp"

namespace flags {
namespace {

using std::chrono::milliseconds;

// The zero in the table means refusal, so a text worth nothing, such as "0s", must be refused too
// and can't be listed as a successful zero. The upper limit is tested on both sides: 8784h is 8784
// * 3600000 = 31622400000 ms and reads, while one hour more does not.
TEST(FlagsDuration, ReadsUnitsSumsAndFractions) {
  struct Case {
    const char* text;
    long long ms;  // 0: refused
  };
  const Case cases[] = {
      {"90s", 90000},      {"5m", 300000},  {"1h30m", 5400000}, {"1.5m", 90000}, {"250ms", 250},
      {"1m30s", 90000},    {"0.5s", 500},   {"2h", 7200000},    {"1s500ms", 1500},
      {"", 0},             {"90", 0},       {"s", 0},           {"-5s", 0},      {"5 s", 0},
      {"0s", 0},           {"0.0001s", 0},  {"5d", 0},          {"1.s", 1000},   {".5s", 500},
      {"9999999999h", 0},  {"5sm", 0},      {"1e3s", 0},      {"8784h", 31622400000LL}, {"8785h", 0},
      {"600000000m", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<Duration> d = ParseDuration(c.text);
    if (c.ms == 0) {
      EXPECT_FALSE(d.has_value());
    } else {
      // This has to stop the case, because count() on an empty optional is undefined.
      ASSERT_TRUE(d.has_value());
      EXPECT_EQ(d->count(), c.ms);
    }
  }
}

// The round trip compares milliseconds, not text, since several texts share one value: "90s",
// "1.5m" and "1m30s" all read as 90000, and only the last is what comes back.
TEST(FlagsDuration, FormatsWhatItReadsBack) {
  for (long long ms : {250LL, 1500LL, 90000LL, 300000LL, 5400000LL, 3600000LL, 61000LL, 1000LL}) {
    std::string text = FormatDuration(milliseconds(ms));
    SCOPED_TRACE(text);
    ASSERT_TRUE(ParseDuration(text).has_value());
    EXPECT_EQ(ParseDuration(text)->count(), ms);
  }
  EXPECT_EQ(FormatDuration(milliseconds(90000)), "1m30s");
  EXPECT_EQ(FormatDuration(milliseconds(1500)), "1.5s");
  EXPECT_EQ(FormatDuration(milliseconds(3600000)), "1h");
}

// The level keeps the text as typed, so "2m" is not rewritten by FormatDuration.
TEST(FlagsDuration, AnOptionOfThatKindRefusesOtherTextsAtParsing) {
  Flag timeout;
  timeout.name = "timeout";
  timeout.kind = Kind::Duration;
  ParsedLevel good = ParseLevel({timeout}, {"--timeout", "2m", "x"});
  EXPECT_TRUE(good.usageError.ok());
  EXPECT_EQ(good.values.String("timeout"), "2m");
  ParsedLevel bad = ParseLevel({timeout}, {"-timeout=soon"});
  EXPECT_EQ(bad.usageError.message(), "invalid value \"soon\" for flag -timeout: parse error");
}

}  // namespace
}  // namespace flags
