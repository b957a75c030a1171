// The levelled logger on real descriptors: the layout chosen by a terminal
// test at the first entry (a pseudo-terminal and a memory file), the time
// and the seconds against the clocks, what is dropped, and the fatal entry
// ending the process.
#include "logging/log.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "support/fd.hpp"
#include "testing/captured_output.hpp"
#include "testing/log_lines.hpp"
#include "testing/pty.hpp"
#include "testing/scoped.hpp"

namespace logging {
namespace {

using testing_support::CapturedOutput;
using testing_support::KeyValueEntry;
using testing_support::Pty;
using testing_support::ScopedTimeZone;
using testing_support::TerminalEntry;

// A pseudo-terminal that shows the logger's lines as written.
class Terminal {
 public:
  Terminal() { pty_.keepOutputAsWritten(); }
  int fd() const { return pty_.slave(); }
  // The next line written to the terminal, its line feed included.
  std::string line() { return pty_.readUntil(" \n"); }

 private:
  Pty pty_;
};

TerminalEntry terminalEntry(const std::string& line) {
  std::optional<TerminalEntry> entry = testing_support::ParseTerminalLine(line);
  EXPECT_TRUE(entry.has_value()) << "not a terminal line: " << line;
  return entry.value_or(TerminalEntry{});
}

std::vector<KeyValueEntry> keyValueEntries(const std::string& text) {
  std::optional<std::vector<KeyValueEntry>> entries = testing_support::ParseKeyValueLines(text);
  EXPECT_TRUE(entries.has_value()) << "not key=value lines: " << text;
  return entries.value_or(std::vector<KeyValueEntry>{});
}

// How long this process has been running, from /proc/self/stat (its start
// in clock ticks since boot) and the boot clock.
std::chrono::duration<double> processAge() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Field 22, counted after the command name in parentheses (field 2).
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i) fields >> field;
  double started = std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
  struct timespec now {};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return std::chrono::duration<double>(static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9 - started);
}

TEST(Logger, KeyValueLinesCarryTheTimeOfTheClock) {
  struct Case {
    const char* zone;
    const char* offset;
  };
  const Case cases[] = {{"UTC", "Z"}, {"<+0530>-5:30", "+05:30"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    ScopedTimeZone zone(c.zone);
    CapturedOutput out;
    Logger logger(out.fd());
    // time() reads the kernel's coarse clock, which may lag the clock the
    // logger reads by a tick; compare against the same clock, in whole seconds.
    auto seconds = [] {
      return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    time_t before = seconds();
    logger.Warnf("careful %d", 1);
    time_t after = seconds();

    std::vector<KeyValueEntry> entries = keyValueEntries(out.text());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, "warning");
    EXPECT_EQ(entries[0].msg, "careful 1");
    std::optional<testing_support::Rfc3339Time> time = testing_support::ParseRfc3339(entries[0].time);
    ASSERT_TRUE(time.has_value()) << entries[0].time;
    EXPECT_GE(time->utc, before);
    EXPECT_LE(time->utc, after);
    EXPECT_EQ(time->offset, c.offset);
  }
}

TEST(Logger, DropsEntriesBelowInfo) {
  CapturedOutput out;
  Logger logger(out.fd());
  logger.Debugf("debug %d", 1);
  logger.Logf(Level::Trace, "trace");
  logger.Infof("shown %d", 2);
  logger.Log(Level::Debug, "debug");
  logger.Errorf("%s", "also");

  std::vector<KeyValueEntry> entries = keyValueEntries(out.text());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].level, "info");
  EXPECT_EQ(entries[0].msg, "shown 2");
  EXPECT_EQ(entries[1].level, "error");
  EXPECT_EQ(entries[1].msg, "also");
}

TEST(Logger, OnATerminalCountsSecondsFromTheProcessStart) {
  // Old enough that counting from anything later than the start (the
  // logger, its first entry) would show fewer whole seconds.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (processAge() < std::chrono::milliseconds(1500) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  Terminal terminal;
  Logger logger(terminal.fd());
  logger.Errorf("boom");
  double age = processAge().count();

  TerminalEntry entry = terminalEntry(terminal.line());
  EXPECT_EQ(entry.colour, 31);
  EXPECT_EQ(entry.tag, "ERRO");
  EXPECT_EQ(entry.message, "boom" + std::string(40, ' '));
  EXPECT_EQ(entry.seconds.size(), 4u) << entry.seconds;
  int seconds = std::stoi(entry.seconds);
  EXPECT_GE(seconds, 1);
  EXPECT_LE(seconds, age);
}

// The descriptor's number stays; what it leads to changes around the
// entries: a memory file when the logger is made, a terminal at the first
// entry, a memory file again at the second.
TEST(Logger, TestsForATerminalOnceAtTheFirstEntry) {
  CapturedOutput first, later;
  Terminal terminal;
  support::Fd fd(fcntl(first.fd(), F_DUPFD_CLOEXEC, 3));
  Logger logger(fd.get());

  ASSERT_EQ(dup3(terminal.fd(), fd.get(), O_CLOEXEC), fd.get());
  logger.Warnf("a");
  ASSERT_EQ(dup3(later.fd(), fd.get(), O_CLOEXEC), fd.get());
  logger.Warnf("b");

  EXPECT_EQ(first.text(), "");
  EXPECT_EQ(terminalEntry(terminal.line()).message, "a" + std::string(43, ' '));
  EXPECT_EQ(terminalEntry(later.text()).message, "b" + std::string(43, ' '));
}

// Ending the process is the entry's: the logger only writes the line.
TEST(Logger, FatalWritesItsLineAndReturns) {
  CapturedOutput out;
  Logger logger(out.fd());
  logger.Fatal("gone");

  std::vector<KeyValueEntry> entries = keyValueEntries(out.text());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, "fatal");
  EXPECT_EQ(entries[0].msg, "gone");
}

}  // namespace
}  // namespace logging
