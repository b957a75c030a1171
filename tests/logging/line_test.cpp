// The two layouts of a log line, read back into their fields: the terminal
// line's colour, tag, seconds and padded message; the key=value line's
// time, level and message, bare or quoted.
#include "logging/line.hpp"

#include <gtest/gtest.h>

#include <string>

#include "testing/log_lines.hpp"
#include "testing/scoped.hpp"

namespace logging {
namespace {

using std::chrono::seconds;
using testing_support::ScopedTimeZone;

// 2026-12-15 04:17:04.900 UTC: the fraction must not round the second up.
const time_t kSecond = 1797308224;
// Lies 900 ms past kSecond, so a layout that rounded to the nearest second would show :05 instead
// of :04.
const std::chrono::system_clock::time_point kNow =
    std::chrono::system_clock::from_time_t(kSecond) + std::chrono::milliseconds(900);

std::string spaces(size_t n) { return std::string(n, ' '); }

// Formats each case with TerminalLine and checks the fields that ParseTerminalLine reads back. The
// expected messages show a column 44 characters wide: "boom" takes 4 and gets 40 spaces, while a
// 50-character message gets no padding and is not cut.
TEST(TerminalLine, ColouredTagSecondsAndPaddedMessage) {
  struct Case {
    const char* name;
    Level level;
    std::string message;
    seconds sinceStart;
    int colour;
    const char* tag;
    const char* secondsShown;
    std::string shown;  // the message column, padding included
  };
  // The two-line-feed case loses one of them; the other stays in the message and counts towards
  // the width, so "two\n" is 4 characters plus 40 spaces. The accented word is 5 bytes but 4
  // characters, and so also gets 40 spaces. Seconds are zero-filled to four digits, but 12345
  // keeps all five.
  const Case cases[] = {
      {"fatal is red", Level::Fatal, "api-key-file should be specified", seconds(0), 31, "FATA", "0000",
       "api-key-file should be specified" + spaces(12)},
      {"error is red", Level::Error, "boom", seconds(7), 31, "ERRO", "0007", "boom" + spaces(40)},
      {"warning is yellow", Level::Warning, "careful", seconds(75), 33, "WARN", "0075", "careful" + spaces(37)},
      {"info is cyan", Level::Info, "note", seconds(0), 36, "INFO", "0000", "note" + spaces(40)},
      {"panic is red", Level::Panic, "p", seconds(0), 31, "PANI", "0000", "p" + spaces(43)},
      {"debug is white", Level::Debug, "d", seconds(0), 37, "DEBU", "0000", "d" + spaces(43)},
      {"trace is white", Level::Trace, "t", seconds(0), 37, "TRAC", "0000", "t" + spaces(43)},
      {"one trailing line feed removed", Level::Info, "two\n\n", seconds(0), 36, "INFO", "0000",
       "two\n" + spaces(40)},
      {"long message not cut", Level::Info, std::string(50, 'x'), seconds(0), 36, "INFO", "0000",
       std::string(50, 'x')},
      {"padding counts characters", Level::Info, "caf\xC3\xA9", seconds(0), 36, "INFO", "0000",
       "caf\xC3\xA9" + spaces(40)},
      {"more than four digits", Level::Info, "", seconds(12345), 36, "INFO", "12345", spaces(44)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string line = TerminalLine(c.level, c.sinceStart, c.message);
    std::optional<testing_support::TerminalEntry> entry = testing_support::ParseTerminalLine(line);
    // Stops the whole test when a line does not parse, because the checks below dereference entry.
    ASSERT_TRUE(entry.has_value()) << line;
    EXPECT_EQ(entry->colour, c.colour);
    EXPECT_EQ(entry->tag, c.tag);
    // Compared as text, so the leading zeros matter: 7 seconds has to read "0007".
    EXPECT_EQ(entry->seconds, c.secondsShown);
    EXPECT_EQ(entry->message, c.shown);
  }
}

TEST(KeyValueLine, TimeLevelAndMessageQuotedOnlyWhenNeeded) {
  // Pins the zone for the whole loop; the "Z" offset expected below depends on it.
  ScopedTimeZone utc("UTC");
  struct Case {
    const char* name;
    Level level;
    std::string message;
    const char* word;
    // The message after unquoting, or nullopt when the line should have no message field at all,
    // which differs from an empty one.
    std::optional<std::string> msg;
    bool quoted;
  };
  // An equals sign, a quote, a control character or a non-ASCII byte forces quotes; the
  // punctuation in the bare case does not. Expected messages equal the input, so escaping must be
  // reversible. Both line feeds of "one\ntwo\n" survive here, whereas the terminal layout drops a
  // trailing one.
  const Case cases[] = {
      {"the fatal line", Level::Fatal, "api-key-file should be specified", "fatal",
       "api-key-file should be specified", true},
      {"every bare character", Level::Warning, "aZ09-./@^+_", "warning", "aZ09-./@^+_", false},
      {"empty message left out", Level::Error, "", "error", std::nullopt, false},
      {"equals sign quoted", Level::Info, "a=b", "info", "a=b", true},
      {"quote and backslash escaped", Level::Info, "a\"b\\c", "info", "a\"b\\c", true},
      {"line feeds escaped, kept", Level::Error, "one\ntwo\n", "error", "one\ntwo\n", true},
      {"tab and escape escaped", Level::Error, "a\tb\x1b", "error", "a\tb\x1b", true},
      {"non-ascii quoted, kept", Level::Info, "caf\xC3\xA9", "info", "caf\xC3\xA9", true},
      {"panic", Level::Panic, "p", "panic", "p", false},
      {"debug", Level::Debug, "d", "debug", "d", false},
      {"trace", Level::Trace, "t", "trace", "t", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string line = KeyValueLine(c.level, kNow, c.message);
    std::optional<testing_support::KeyValueEntry> entry = testing_support::ParseKeyValueLine(line);
    ASSERT_TRUE(entry.has_value()) << line;
    std::optional<testing_support::Rfc3339Time> time = testing_support::ParseRfc3339(entry->time);
    ASSERT_TRUE(time.has_value()) << entry->time;
    // Equality with the whole second shows that the 900 ms were cut off, not rounded.
    EXPECT_EQ(time->utc, kSecond);
    EXPECT_EQ(time->offset, "Z");
    EXPECT_EQ(entry->level, c.word);
    EXPECT_EQ(entry->msg, c.msg);
    EXPECT_EQ(entry->msgQuoted, c.quoted);
  }
}

TEST(KeyValueLine, TimeInTheLocalZoneWithItsOffset) {
  struct Case {
    const char* name;
    const char* zone;
    const char* time;  // as written
  };
  // POSIX zone strings count hours west of UTC as positive, so "<+0530>-5:30" is east: 04:17:04
  // plus 5:30 gives 09:47:04. "<-03>3" is west and gives 01:17:04.
  const Case cases[] = {
      {"UTC", "UTC", "2026-12-15T04:17:04Z"},
      {"east of UTC", "<+0530>-5:30", "2026-12-15T09:47:04+05:30"},
      {"west of UTC", "<-03>3", "2026-12-15T01:17:04-03:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to be in place before KeyValueLine runs, since the line is written in the zone current
    // at that moment.
    ScopedTimeZone zone(c.zone);
    std::optional<testing_support::KeyValueEntry> entry =
        testing_support::ParseKeyValueLine(KeyValueLine(Level::Info, kNow, "x"));
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->time, c.time);
    std::optional<testing_support::Rfc3339Time> time = testing_support::ParseRfc3339(entry->time);
    ASSERT_TRUE(time.has_value());
    // Taking the offset away again must lead back to the same instant in each zone: 09:47:04 less
    // 5:30 is 04:17:04.
    EXPECT_EQ(time->utc, kSecond);
  }
}

}  // namespace
}  // namespace logging
