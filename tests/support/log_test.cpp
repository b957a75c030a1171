// The levelled logger: the bytes of both layouts, what is dropped, and the
// fatal entry ending the process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "support/log.hpp"
#include "testing/temp_dir.hpp"

namespace support::log {
namespace {

using std::chrono::seconds;

// 2026-12-15 04:17:04.900 UTC: the fraction must not round the second up.
const std::chrono::system_clock::time_point kNow =
    std::chrono::system_clock::from_time_t(1797308224) + std::chrono::milliseconds(900);

// A file the logger writes to, read back whole.
class LogFile {
 public:
  LogFile() : path_(dir_.file("log")) { fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600); }
  ~LogFile() { close(fd_); }
  int fd() const { return fd_; }
  std::string contents() const {
    std::string out;
    char buffer[4096];
    // pread() takes its own offset and leaves the file position alone, so reading between entries
    // does not shift where the logger writes next. End of file and a read error both end the loop.
    for (off_t at = 0;;) {
      ssize_t n = pread(fd_, buffer, sizeof buffer, at);
      if (n <= 0) return out;
      out.append(buffer, static_cast<size_t>(n));
      at += n;
    }
  }

 private:
  // Must stay above `path_`: members are initialised in order of declaration, and the path is made
  // from the directory. On destruction the descriptor is closed first and the directory goes last.
  testing_support::TempDir dir_;
  std::string path_;
  int fd_;
};

// Sets TZ for one test and puts the old value back.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // The old value is copied at once, because setenv() may invalidate the pointer from getenv().
    // `hadOld_` tells an unset TZ from one set to an empty text, so that the destructor restores
    // the right one.
    if (const char* old = getenv("TZ")) old_ = old, hadOld_ = true;
    setenv("TZ", zone, 1);
    // Makes the C library take up the changed TZ; localtime_r(), for one, need not look at the
    // variable again by itself.
    tzset();
  }
  ~ScopedTimeZone() {
    if (hadOld_) setenv("TZ", old_.c_str(), 1); else unsetenv("TZ");
    tzset();
  }

 private:
  std::string old_;
  bool hadOld_ = false;
};

// Fixes everything that would vary between runs: the wall clock, the elapsed time and the answer
// to the terminal test. `terminal` thereby picks the layout.
Options fixedOptions(int fd, bool terminal, seconds elapsed = seconds(0)) {
  Options options;
  options.fd = fd;
  options.isTerminal = [terminal](int) { return terminal; };
  options.now = [] { return kNow; };
  auto start = std::chrono::steady_clock::time_point();
  options.start = start;
  // The extra 999 ms show that elapsed time is cut to whole seconds and not rounded: 7 s here
  // means 7.999 s, and the line must still say 0007.
  options.elapsedClock = [start, elapsed] { return start + elapsed + std::chrono::milliseconds(999); };
  return options;
}

std::string spaces(size_t n) { return std::string(n, ' '); }

TEST(LoggerTerminal, ColouredTagSecondsAndPaddedMessage) {
  struct Case {
    const char* name;
    Level level;
    std::string message;
    seconds elapsed;
    std::string want;
  };
  // Messages are padded to 44 characters, and a space and a line feed follow. "boom" gets 40
  // spaces; "two\n\n" loses one line feed, and the other counts, so it gets 40 too. The accented
  // word is 5 bytes but 4 characters, hence 40 again. Seconds are filled with zeros to four
  // digits, and longer numbers are kept whole.
  const Case cases[] = {
      {"fatal is red", Level::Fatal, "api-key-file should be specified", seconds(0),
       "\x1b[31mFATA\x1b[0m[0000] api-key-file should be specified" + spaces(12) + " \n"},
      {"error is red", Level::Error, "boom", seconds(7), "\x1b[31mERRO\x1b[0m[0007] boom" + spaces(40) + " \n"},
      {"warning is yellow", Level::Warning, "careful", seconds(75),
       "\x1b[33mWARN\x1b[0m[0075] careful" + spaces(37) + " \n"},
      {"info is cyan", Level::Info, "note", seconds(0), "\x1b[36mINFO\x1b[0m[0000] note" + spaces(40) + " \n"},
      {"panic is red", Level::Panic, "p", seconds(0), "\x1b[31mPANI\x1b[0m[0000] p" + spaces(43) + " \n"},
      {"one trailing line feed removed", Level::Info, "two\n\n", seconds(0),
       "\x1b[36mINFO\x1b[0m[0000] two\n" + spaces(40) + " \n"},
      {"long message not cut", Level::Info, std::string(50, 'x'), seconds(0),
       "\x1b[36mINFO\x1b[0m[0000] " + std::string(50, 'x') + " \n"},
      {"padding counts characters, not bytes", Level::Info, "caf\xC3\xA9", seconds(0),
       "\x1b[36mINFO\x1b[0m[0000] caf\xC3\xA9" + spaces(40) + " \n"},
      {"more than four digits of seconds", Level::Info, "", seconds(12345),
       "\x1b[36mINFO\x1b[0m[12345] " + spaces(44) + " \n"},
  };
  for (const Case& c : cases) {
    LogFile file;
    Logger logger(fixedOptions(file.fd(), true, c.elapsed));
    logger.Log(c.level, c.message);
    EXPECT_EQ(file.contents(), c.want) << c.name;
  }
}

TEST(LoggerKeyValue, TimeLevelAndMessageQuotedOnlyWhenNeeded) {
  // The expected lines end their time in "Z", so the local zone has to be UTC whatever the machine
  // uses.
  ScopedTimeZone utc("UTC");
  const std::string prefix = "time=\"2026-12-15T04:17:04Z\" level=";
  struct Case {
    const char* name;
    Level level;
    std::string message;
    std::string want;
  };
  // A space, an equals sign, a quote, a control character or a non-ASCII byte puts the message in
  // quotes. Inside them, quotes, backslashes and control characters are escaped, while UTF-8 bytes
  // stay as they are. Unlike in the terminal layout, a trailing line feed is kept, as "\n".
  const Case cases[] = {
      {"the fatal line", Level::Fatal, "api-key-file should be specified",
       prefix + "fatal msg=\"api-key-file should be specified\"\n"},
      {"every bare character", Level::Warning, "aZ09-./@^+_", prefix + "warning msg=aZ09-./@^+_\n"},
      {"empty message left out", Level::Error, "", prefix + "error\n"},
      {"equals sign quoted", Level::Info, "a=b", prefix + "info msg=\"a=b\"\n"},
      {"quote and backslash escaped", Level::Info, "a\"b\\c", prefix + "info msg=\"a\\\"b\\\\c\"\n"},
      {"line feed escaped, not removed", Level::Error, "one\ntwo\n", prefix + "error msg=\"one\\ntwo\\n\"\n"},
      {"tab and escape escaped", Level::Error, "a\tb\x1b", prefix + "error msg=\"a\\tb\\x1b\"\n"},
      {"non-ascii quoted, kept", Level::Info, "caf\xC3\xA9", prefix + "info msg=\"caf\xC3\xA9\"\n"},
  };
  for (const Case& c : cases) {
    LogFile file;
    Logger logger(fixedOptions(file.fd(), false));
    logger.Log(c.level, c.message);
    EXPECT_EQ(file.contents(), c.want) << c.name;
  }
}

TEST(LoggerKeyValue, TimeInTheLocalZoneWithItsOffset) {
  struct Case {
    const char* name;
    const char* zone;
    std::string want;
  };
  // The sign in a TZ text is the reverse of the printed one, since it says what to add to local
  // time to reach UTC. "-5:30" is thus east: 04:17 UTC becomes 09:47+05:30, and "3" gives
  // 01:17-03:00. The angle brackets allow digits and signs in the zone name.
  const Case cases[] = {
      {"east of UTC", "<+0530>-5:30", "time=\"2026-12-15T09:47:04+05:30\" level=info msg=x\n"},
      {"west of UTC", "<-03>3", "time=\"2026-12-15T01:17:04-03:00\" level=info msg=x\n"},
  };
  for (const Case& c : cases) {
    ScopedTimeZone zone(c.zone);
    LogFile file;
    Logger logger(fixedOptions(file.fd(), false));
    logger.Infof("%s", "x");
    EXPECT_EQ(file.contents(), c.want) << c.name;
  }
}

TEST(Logger, DropsEntriesBelowInfo) {
  ScopedTimeZone utc("UTC");
  LogFile file;
  Logger logger(fixedOptions(file.fd(), false));
  logger.Debugf("debug %d", 1);
  logger.Logf(Level::Trace, "trace");
  logger.Infof("shown %d", 2);
  logger.Errorf("%s", "also");
  // Neither the debug nor the trace entry leaves a line. "shown 2" is quoted for its space, and
  // "also" stands bare.
  EXPECT_EQ(file.contents(),
            "time=\"2026-12-15T04:17:04Z\" level=info msg=\"shown 2\"\n"
            "time=\"2026-12-15T04:17:04Z\" level=error msg=also\n");
}

TEST(Logger, TestsForATerminalOnceAtTheFirstEntry) {
  LogFile file;
  Options options = fixedOptions(file.fd(), false);
  int calls = 0;
  // The answer changes after the first call, so a logger that asked again would write its second
  // line in the other layout. The counter is captured by reference, so copies of the options still
  // share it.
  options.isTerminal = [&calls](int) { return ++calls == 1; };  // a terminal only the first time
  Logger logger(options);
  // Constructing the logger must not ask yet; the question waits for the first entry.
  EXPECT_EQ(calls, 0);
  logger.Warnf("a");
  logger.Warnf("b");
  EXPECT_EQ(calls, 1);
  std::string out = file.contents();
  EXPECT_EQ(out, "\x1b[33mWARN\x1b[0m[0000] a" + spaces(43) + " \n\x1b[33mWARN\x1b[0m[0000] b" + spaces(43) + " \n");
}

TEST(LoggerDeathTest, FatalWritesItsLineThenEndsWithStatusOne) {
  ScopedTimeZone utc("UTC");
  LogFile file;
  Options options = fixedOptions(file.fd(), false);
  options.exit = nullptr;  // the real exit
  Logger logger(options);
  // EXPECT_EXIT runs the statement in a child process, so the test itself survives. In the default
  // style that child is forked and shares the open file, which lets the parent read the line
  // below.
  EXPECT_EXIT(logger.Fatal("gone"), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(file.contents(), "time=\"2026-12-15T04:17:04Z\" level=fatal msg=gone\n");
}

TEST(LoggerDeathTest, FatalEndsTheProcessEvenWhenTheExitHookReturns) {
  LogFile file;
  Options options = fixedOptions(file.fd(), false);
  // A hook that returns must not let Fatal() return to a caller that counts on it not coming back;
  // the process still has to end with status 1.
  options.exit = [](int) {};
  Logger logger(options);
  EXPECT_EXIT(logger.Fatal("gone"), ::testing::ExitedWithCode(1), "");
}

TEST(Logger, FatalHandsStatusOneToTheExitHook) {
  LogFile file;
  Options options = fixedOptions(file.fd(), false);
  struct Exited {
    int status;
  };
  // Throwing is a way out of Fatal() that keeps the test process alive, so the status can be
  // checked here without a child. It relies on Fatal() letting the exception pass through.
  options.exit = [](int status) { throw Exited{status}; };
  Logger logger(options);
  try {
    logger.Fatal("x");
    FAIL() << "Fatal returned";
  } catch (const Exited& exited) {
    EXPECT_EQ(exited.status, 1);
  }
}

}  // namespace
}  // namespace support::log
