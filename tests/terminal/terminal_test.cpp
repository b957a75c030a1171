// The terminal test and the line read without echo, through a real
// pseudo-terminal. Each read runs in a child process with the pty as its
// controlling terminal, so a read that never ends is killed at a deadline.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "terminal/terminal.hpp"
#include "testing/pipe.hpp"
#include "testing/pty.hpp"
#include "testing/temp_dir.hpp"

namespace terminal {
namespace {

using testing_support::Pipe;
using testing_support::Pty;
using testing_support::PtyChild;

bool quiet(const struct termios& t) {
  return (t.c_lflag & ECHO) == 0 && (t.c_lflag & ICANON) && (t.c_lflag & ISIG) && (t.c_iflag & ICRNL);
}

// Attributes the read has to change: echo on, everything else it needs off.
struct termios loudAndRaw(const Pty& pty) {
  struct termios t = pty.attributes();
  t.c_lflag |= ECHO;
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ISIG);
  t.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
  return t;
}

// Runs ReadLineNoEcho on the child's standard input (the pty) and reports
// "line:<bytes>" or "error:<text>" through `result`.
PtyChild startRead(Pty& pty, Pipe& result, const std::function<void()>& before = [] {}, size_t limit = 4096) {
  PtyChild child = pty.run([&] {
    before();
    secret::WipedString line;
    support::Error err = ReadLineNoEcho(0, line, limit);
    std::string report = err.ok() ? "line:" + line.str() : "error:" + err.message();
    return write(result.writeEnd(), report.data(), report.size()) == ssize_t(report.size()) ? 0 : 1;
  });
  result.closeWrite();
  return child;
}

TEST(IsTerminal, TrueOnlyWhereTerminalAttributesCanBeRead) {
  Pty pty;
  Pipe pipe;
  testing_support::TempDir dir;
  int file = open(dir.write("f", "x").c_str(), O_RDONLY | O_CLOEXEC);
  int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  struct Case {
    const char* name;
    int fd;
    bool want;
  };
  const Case cases[] = {
      {"pty slave", pty.slave(), true}, {"pty master", pty.master(), true}, {"pipe", pipe.readEnd(), false},
      {"regular file", file, false},    {"/dev/null", devNull, false},      {"closed descriptor", 999, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsTerminal(c.fd), c.want) << c.name;
  close(file);
  close(devNull);
}

TEST(SetBlocking, ClearsNonBlockingAndKeepsOtherFlags) {
  Pipe pipe;
  fcntl(pipe.readEnd(), F_SETFL, O_NONBLOCK);
  ASSERT_TRUE(SetBlocking(pipe.readEnd()).ok());
  EXPECT_EQ(fcntl(pipe.readEnd(), F_GETFL) & O_NONBLOCK, 0);
  ASSERT_TRUE(SetBlocking(pipe.readEnd()).ok());  // already blocking
  EXPECT_FALSE(SetBlocking(999).ok());
}

TEST(ReadLineNoEcho, KeysMakeTheLineAndAttributesComeBack) {
  struct Case {
    const char* name;
    std::string typed;
    std::string want;
  };
  const Case cases[] = {
      {"line feed ends the line", "abc\n", "line:abc"},
      {"blanks are kept", " a b \n", "line: a b "},
      {"enter sends carriage return, translated", "abc\r", "line:abc"},
      {"literal carriage return dropped", "ab\x16\rc\n", "line:abc"},
      {"backspace removes the last byte", "abx\bc\n", "line:abc"},
      {"backspace on nothing does nothing", "\b\bab\n", "line:ab"},
      {"end-of-file key on an empty line", "\x04", "error:EOF"},
      {"bytes then end-of-file twice", "abc\x04\x04", "line:abc"},
      {"only the first line is read", "one\ntwo\n", "line:one"},
  };
  for (const Case& c : cases) {
    Pty pty;
    const struct termios before = loudAndRaw(pty);
    pty.setAttributes(before);
    Pipe result;
    PtyChild child = startRead(pty, result);
    ASSERT_TRUE(pty.waitForAttributes(quiet)) << c.name << ": echo never went off";
    pty.type(c.typed);
    std::optional<int> status = child.wait();
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << c.name;
    EXPECT_EQ(result.drain(), c.want) << c.name;
    const struct termios after = pty.attributes();
    EXPECT_EQ(after.c_lflag, before.c_lflag) << c.name;
    EXPECT_EQ(after.c_iflag, before.c_iflag) << c.name;
    pty.closeSlave();
    EXPECT_EQ(pty.readToEnd(), "") << c.name << ": something was echoed";
  }
}

// A line past the limit fails, but is read to its end all the same, so that
// nothing of it is left for the shell when the program ends.
TEST(ReadLineNoEcho, TooLongLineIsReadToItsEndAndRefused) {
  struct Case {
    const char* name;
    std::string typed;
    std::string want;
    std::string left;  // what the terminal still holds for the next reader
  };
  const Case cases[] = {
      {"as long as the limit", "01234567\nnext\n", "line:01234567", "next\n"},
      {"longer than the limit", "0123456789\nnext\n", "error:line longer than 8 bytes", "next\n"},
      {"longer, handed over in pieces", "01234\x04" "56789\x04" "abc\nnext\n", "error:line longer than 8 bytes",
       "next\n"},
      {"longer, up to the end of input", "0123456789\x04\x04", "error:line longer than 8 bytes", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    Pipe result;
    PtyChild child = startRead(pty, result, [] {}, 8);
    ASSERT_TRUE(pty.waitForAttributes(quiet));
    pty.type(c.typed);
    std::optional<int> status = child.wait();
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_EQ(result.drain(), c.want);
    fcntl(pty.slave(), F_SETFL, fcntl(pty.slave(), F_GETFL) | O_NONBLOCK);
    char buffer[64];
    ssize_t n = read(pty.slave(), buffer, sizeof buffer);
    EXPECT_EQ(n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "", c.left);
  }
}

TEST(ReadLineNoEcho, NotATerminalIsAnErrorAndNothingIsRead) {
  Pipe pipe;
  ASSERT_EQ(write(pipe.writeEnd(), "abc\n", 4), 4);
  secret::WipedString line;
  support::Error err = ReadLineNoEcho(pipe.readEnd(), line, 4096);
  EXPECT_EQ(err.message(), "inappropriate ioctl for device");
  EXPECT_EQ(pipe.drain(), "abc\n");
}

// An interrupt during the read ends the process by that signal, and the
// terminal gets its echo back first.
TEST(ReadLineNoEcho, EndingSignalRestoresEchoThenEnds) {
  struct Case {
    const char* name;
    int signal;
    std::string typed;  // the key that sends it, or empty to send it with kill
  };
  const Case cases[] = {
      {"interrupt key", SIGINT, "\x03"},
      {"quit key", SIGQUIT, "\x1c"},
      {"terminate", SIGTERM, ""},
      {"hang-up", SIGHUP, ""},
  };
  for (const Case& c : cases) {
    Pty pty;
    const struct termios before = pty.attributes();
    Pipe result;
    PtyChild child = startRead(pty, result, [] {
      struct rlimit noCore = {0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
    });
    ASSERT_TRUE(pty.waitForAttributes(quiet)) << c.name;
    if (c.typed.empty()) {
      kill(child.pid(), c.signal);
    } else {
      pty.type(c.typed);
    }
    std::optional<int> status = child.wait();
    ASSERT_TRUE(status) << c.name;
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal) << c.name << ": status " << *status;
    EXPECT_EQ(pty.attributes().c_lflag, before.c_lflag) << c.name;
  }
}

TEST(ReadLineNoEcho, IgnoredInterruptStaysIgnored) {
  Pty pty;
  Pipe result;
  PtyChild child = startRead(pty, result, [] { signal(SIGINT, SIG_IGN); });
  ASSERT_TRUE(pty.waitForAttributes(quiet));
  pty.type("\x03");
  pty.type("abc\n");
  std::optional<int> status = child.wait();
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(result.drain(), "line:abc");
}

}  // namespace
}  // namespace terminal
