// Where the API key comes from: key files and their permissions, the whole
// standard input, the environment with its warning, and the prompt on a
// real pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/api_key_file.hpp"
#include "app/secret_file_perms.hpp"
#include "support/fd.hpp"
#include "testing/captured_output.hpp"
#include "testing/forked.hpp"
#include "testing/freed_blocks.hpp"
#include "testing/hide_proc.hpp"
#include "testing/log_lines.hpp"
#include "testing/pipe.hpp"
#include "testing/pty.hpp"
#include "testing/scoped.hpp"
#include "testing/temp_dir.hpp"

namespace app {
namespace {

using testing_support::CapturedOutput;
using testing_support::FreedBlockWatch;
using testing_support::Pipe;
using testing_support::Pty;
using testing_support::PtyChild;
using testing_support::ScopedCwd;
using testing_support::ScopedEnv;
using testing_support::ScopedFd;
using testing_support::TempDir;

const char kWarning[] =
    "Secure way is reading the key from file with option api-key-file. Passing the key through environment "
    "variable is considered insecure.";
const char kPrompt[] = "Please enter a Tavrell API token: ";

// "key:<text>" or "error:<text>", so one comparison covers both outcomes.
std::string outcome(const support::Result<secret::String>& got) {
  return got.ok() ? "key:" + got.value().Reveal() : "error:" + got.error().message();
}
std::string outcome(const support::Result<ApiKey>& got) {
  return got.ok() ? "key:" + got.value().value.Reveal() : "error:" + got.error().message();
}

// Standard input fed from `content`; standard error and output collected.
class StdioFixture {
 public:
  explicit StdioFixture(const std::string& input)
      : inFd_(open(dir_.write("stdin", input).c_str(), O_RDONLY | O_CLOEXEC)),
        in_(0, inFd_.get()),
        err_(2, errText_.fd()),
        out_(1, outText_.fd()) {}

  std::string stderrText() const { return errText_.text(); }
  std::string stdoutText() const { return outText_.text(); }

 private:
  TempDir dir_;
  support::Fd inFd_;
  CapturedOutput errText_, outText_;
  ScopedFd in_, err_, out_;
};

// The entries logged on standard error, each read into its fields.
std::vector<testing_support::KeyValueEntry> logged(const std::string& text) {
  std::optional<std::vector<testing_support::KeyValueEntry>> entries = testing_support::ParseKeyValueLines(text);
  EXPECT_TRUE(entries.has_value()) << "not log lines: " << text;
  return entries.value_or(std::vector<testing_support::KeyValueEntry>{});
}

TEST(ReadSecretFromFile, OnlyFilesClosedToGroupAndOthersAreRead) {
  struct Case {
    const char* name;
    unsigned mode;
    bool accepted;
  };
  const Case cases[] = {
      {"0600", 0600, true},  {"0400", 0400, true},  {"0700", 0700, true},  {"0640", 0640, false},
      {"0604", 0604, false}, {"0644", 0644, false}, {"0660", 0660, false}, {"0601", 0601, false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::string path = dir.write(c.name, "key-of-" + std::string(c.name) + "\n", c.mode);
    std::string want = c.accepted ? "key:key-of-" + std::string(c.name)
                                  : "error:API key file '" + path +
                                        "' must have permissions read and write only for owner.";
    EXPECT_EQ(outcome(readSecretFromFile(path)), want) << c.name;
  }
}

// A key longer than one read, between white space: no buffer it passes
// through on its way to the secret (reading, trimming, keeping) is left
// unwiped when released (watched from operator delete).
TEST(ReadSecretFromFile, NoBufferTheKeyPassedThroughIsLeftUnwiped) {
  static constexpr std::string_view kSecret = "api key file secret 5Rt8Yu2Io4Pa7Sd1Fg9Hj3Kl6Zx0";
  std::string want;
  for (int i = 0; i < 300; ++i) want += kSecret;
  TempDir dir;
  std::string path = dir.write("key", " \n" + want + "\r\n");

  struct Case {
    const char* name;
    std::function<support::Result<secret::String>()> read;
  };
  const Case cases[] = {
      {"a key file", [&path] { return readSecretFromFile(path); }},
      {"a stream",
       [&path] {
         int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
         support::Result<secret::String> key = readSecretFromStream(fd);
         close(fd);
         return key;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreedBlockWatch watch(kSecret);
    {
      support::Result<secret::String> key = c.read();
      ASSERT_TRUE(key.ok()) << key.error().message();
      EXPECT_TRUE(key.value().Reveal() == want);
    }
    EXPECT_EQ(watch.unwiped(), 0);
  }
}

TEST(ReadSecretFromFile, EdgeCasesOfPathAndContent) {
  TempDir dir;
  std::string target = dir.write("target", "linked\n", 0600);
  std::string link = dir.file("link");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);  // a link's own mode is 0777
  std::string openTarget = dir.write("open-target", "x", 0644);
  std::string openLink = dir.file("open-link");
  ASSERT_EQ(symlink(openTarget.c_str(), openLink.c_str()), 0);
  std::string subdir = dir.file("keys");
  ASSERT_EQ(mkdir(subdir.c_str(), 0700), 0);
  std::string missing = dir.file("missing");
  struct Case {
    const char* name;
    std::string path;
    std::string want;
  };
  const Case cases[] = {
      {"link to a 0600 file", link, "key:linked"},
      {"link to a 0644 file", openLink,
       "error:API key file '" + openLink + "' must have permissions read and write only for owner."},
      {"missing file", missing, "error:stat " + missing + ": no such file or directory"},
      {"0700 directory", subdir, "error:Reading secret file failed: read " + subdir + ": is a directory"},
      {"trailing line feed", dir.write("lf", "abc\n"), "key:abc"},
      {"only white space", dir.write("blank", " \t\r\n\n"), "key:"},
      {"unicode blanks around, inner kept", dir.write("u", "\xC2\xA0 k e y\xE3\x80\x80\r\n"), "key:k e y"},
      {"empty file", dir.write("empty", ""), "key:"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(readSecretFromFile(c.path)), c.want) << c.name;
}

TEST(ReadSecretFromFile, RefusedFileIsNotRead) {
  // A FIFO keeps what nobody read: whatever is still in it after a refusal
  // was never read.
  TempDir dir;
  std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(chmod(fifo.c_str(), 0644), 0);
  int keep = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(keep, 0);
  ASSERT_EQ(write(keep, "secret", 6), 6);
  EXPECT_EQ(outcome(readSecretFromFile(fifo)),
            "error:API key file '" + fifo + "' must have permissions read and write only for owner.");
  char buffer[16];
  EXPECT_EQ(read(keep, buffer, sizeof buffer), 6);
  close(keep);
}

// The outcome of `read` in a child process that runs as an unprivileged
// user when this one is root, since root opens and searches everything.
std::string outcomeUnprivileged(const std::function<support::Result<secret::String>()>& read) {
  return testing_support::RunForked([&](const testing_support::Report& report) {
           if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
           report(outcome(read()));
         })
      .report;
}

TEST(ReadSecretFromFile, FilesTheUserMayNotOpenOrReach) {
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
  std::string unreadable = dir.write("unreadable", "x", 0000);
  std::string unreadableOpen = dir.write("unreadable-open", "x", 0044);
  std::string closed = dir.file("closed");
  ASSERT_EQ(mkdir(closed.c_str(), 0700), 0);
  std::string inside = dir.write("closed/key", "x", 0600);
  if (geteuid() != 0) {
    ASSERT_EQ(chmod(closed.c_str(), 0000), 0);  // root's 0700 already keeps the unprivileged child out
  }
  struct Case {
    const char* name;
    std::string path;
    std::string want;
  };
  const Case cases[] = {
      {"no read permission", unreadable, "error:Reading secret file failed: open " + unreadable + ": permission denied"},
      {"permission test comes before the open", unreadableOpen,
       "error:API key file '" + unreadableOpen + "' must have permissions read and write only for owner."},
      {"directory that may not be searched", inside, "error:stat " + inside + ": permission denied"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcomeUnprivileged([&] { return readSecretFromFile(c.path); }), c.want) << c.name;
  }
}

TEST(GetApiKey, TheApiKeyFileValueChoosesTheSource) {
  TempDir dir;
  dir.write("--", "two dashes\n");
  dir.write("-", "a dash file\n");
  dir.write(" -", "space dash\n");
  ScopedCwd cwd(dir.path());
  struct Case {
    const char* name;
    std::string value;
    const char* env;
    std::string want;
    bool warned;
  };
  const Case cases[] = {
      // The line break inside shows that all of it was read: it refuses the key.
      {"dash reads all of stdin despite the variable", "-", "from-env",
       "error:API key on standard input must not contain control characters.", false},
      {"two dashes is a path", "--", "from-env", "key:two dashes", false},
      {"dot slash dash is a path", "./-", nullptr, "key:a dash file", false},
      {"space dash is a path, not trimmed", " -", nullptr, "key:space dash", false},
      {"failing file does not fall back", "missing", "from-env",
       "error:stat missing: no such file or directory", false},
      {"variable trimmed, with a warning", "", "  from env  ", "key:from env", true},
      {"variable of blanks gives an empty key", "", "   ", "key:", true},
      {"empty variable counts as unset", "", "", "error:api-key-file should be specified", false},
      {"nothing at all", "", nullptr, "error:api-key-file should be specified", false},
  };
  for (const Case& c : cases) {
    ScopedEnv env("TVR_API_KEY", c.env);
    StdioFixture stdio("  line one\nline two\n\n");
    EXPECT_EQ(outcome(getApiKey(c.value)), c.want) << c.name;
    std::vector<testing_support::KeyValueEntry> entries = logged(stdio.stderrText());
    if (c.warned) {
      ASSERT_EQ(entries.size(), 1u) << c.name;
      EXPECT_EQ(entries[0].level, "warning") << c.name;
      EXPECT_EQ(entries[0].msg, kWarning) << c.name;
    } else {
      EXPECT_TRUE(entries.empty()) << c.name;
    }
    EXPECT_EQ(stdio.stdoutText(), "") << c.name;
  }
}

// The key travels in a header of every request: a line break in it would
// start a header of its own, a NUL would cut it short. After trimming, any
// control character refuses the key, and the refusal says where it came
// from without showing it.
TEST(GetApiKey, ControlCharacterRefusedNamingItsSource) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string content;  // of the key file, of standard input or of TVR_API_KEY
    std::string source;   // "file", "-" or "env"
    std::string want;
  };
  const std::string refused = " must not contain control characters.";
  const Case cases[] = {
      {"a header after CR LF", "tvr-key\r\nX-Injected: 1\n", "file", "file" + refused},
      {"a lone line feed", "tvr-key\nsecond line", "file", "file" + refused},
      {"a NUL", std::string("tvr-key\0rest", 12), "file", "file" + refused},
      {"a tab inside", "tvr\tkey", "file", "file" + refused},
      {"DEL", "tvr\x7fkey", "file", "file" + refused},
      {"a C1 control inside", "tvr\xC2\x85key", "file", "file" + refused},
      {"spaces around and a final CR LF", "  tvr-key  \r\n", "file", "key:tvr-key"},
      {"standard input", "tvr-key\r\nX-Injected: 1", "-", "error:API key on standard input" + refused},
      {"the environment", "tvr-key\nX-Injected: 1", "env", "error:API key in TVR_API_KEY" + refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.write(std::string(c.name), c.content);
    std::string want = c.want == "file" + refused ? "error:API key file '" + path + "'" + refused : c.want;
    ScopedEnv env("TVR_API_KEY", c.source == "env" ? c.content.c_str() : nullptr);
    StdioFixture stdio(c.source == "-" ? c.content : "");
    std::string value = c.source == "file" ? path : c.source == "-" ? "-" : "";
    EXPECT_EQ(outcome(getApiKey(value)), want);
    EXPECT_EQ(stdio.stderrText().find("tvr-key"), std::string::npos) << "the key was shown";
  }
}

// No key comes near 64 KiB; a source that goes on (a huge file, a device)
// ends the read there instead of taking all memory.
TEST(GetApiKey, ReadingStopsPastTheLongestKey) {
  TempDir dir;
  const std::string longest(65536, 'k');
  std::string atLimit = dir.write("at-limit", longest);
  std::string past = dir.write("past", longest + "k");
  struct Case {
    const char* name;
    std::string value;
    std::string input;
    std::string want;
  };
  const std::string tooLong = "more than 65536 bytes, too long for a key";
  const Case cases[] = {
      {"a file as long as the longest key", atLimit, "", "key:" + longest},
      {"a longer file", past, "", "error:Reading secret file failed: read " + past + ": " + tooLong},
      {"longer standard input", "-", longest + " ",
       "error:Reading secret from input stream failed: read /dev/stdin: " + tooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env("TVR_API_KEY", nullptr);
    StdioFixture stdio(c.input);
    EXPECT_EQ(outcome(getApiKey(c.value)), c.want);
  }
}

// A FIFO as key file: the read waits for its writer, also where /proc is
// not mounted.
TEST(ReadSecretFromFile, AFifoWaitsForItsWriter) {
  struct Case {
    const char* name;
    bool withoutProc;
  };
  const Case cases[] = {{"with /proc", false}, {"without /proc", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    testing_support::Forked child = testing_support::RunForked([&](const testing_support::Report& report) {
      if (c.withoutProc) {
        if (std::string why = testing_support::HideProc(); !why.empty()) return report("not run: " + why);
      }
      std::thread writer([&] {
        int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // waits for the reader
        if (fd >= 0 && write(fd, "fifo-key\n", 9) != 9) report("short write; ");
        if (fd >= 0) close(fd);
      });
      std::string got = outcome(readSecretFromFile(fifo));
      writer.join();
      report(got);
    });
    if (child.report.rfind("not run: ", 0) == 0) {
      std::cout << c.name << ": " << child.report << "\n";
      continue;
    }
    EXPECT_EQ(child.report, "key:fifo-key");
  }
}

TEST(GetApiKey, DashWithUnreadableStdinWrapsTheReadError) {
  TempDir dir;
  int directory = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  {
    ScopedFd in(0, directory);
    EXPECT_EQ(outcome(getApiKey("-")),
              "error:Reading secret from input stream failed: read /dev/stdin: is a directory");
  }
  close(directory);
}

// Standard input that is no terminal: the error for no key anywhere, with
// nothing written and nothing read.
TEST(ReadSecretFromStdIn, NoTerminalIsNotSetAndTouchesNothing) {
  Pipe in, out;
  ASSERT_EQ(write(in.writeEnd(), "abc\n", 4), 4);
  support::Result<secret::String> got = readSecretFromStdIn(in.readEnd(), support::Writer(out.writeEnd()));
  EXPECT_TRUE(got.error().is(errApiKeyNotSet()));
  EXPECT_EQ(errApiKeyNotSet().message(), "api-key-file should be specified");
  EXPECT_EQ(out.drain(), "") << "something was written";
  EXPECT_EQ(in.drain(), "abc\n") << "input was consumed";
}

// The prompt in a child whose terminal is the pty; the outcome comes back
// through a pipe.
class PromptFixture {
 public:
  explicit PromptFixture(const std::function<support::Result<secret::String>()>& read,
                         const std::function<void()>& before = [] {}) {
    child_.emplace(pty_.run([&] {
      before();
      std::string report = outcome(read());
      return write(result_.writeEnd(), report.data(), report.size()) == ssize_t(report.size()) ? 0 : 1;
    }));
    result_.closeWrite();
    pty_.closeSlave();
  }

  Pty& pty() { return pty_; }
  // Waits for the prompt and for echo to go off, then types `keys`.
  void answer(const std::string& keys) {
    std::string shown = pty_.readUntil(kPrompt);
    ASSERT_NE(shown.find(kPrompt), std::string::npos) << "no prompt: " << shown;
    shown_ += shown;
    ASSERT_TRUE(pty_.waitForAttributes([](const struct termios& t) { return (t.c_lflag & ECHO) == 0; }));
    pty_.type(keys);
  }
  // The outcome, and everything the terminal showed.
  std::pair<std::string, std::string> finish() {
    std::optional<int> status = child_->wait();
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    shown_ += pty_.readToEnd();
    return {result_.drain(), shown_};
  }

 private:
  Pty pty_;
  Pipe result_;
  std::optional<PtyChild> child_;
  std::string shown_;
};

TEST(ReadSecretFromStdIn, PromptsWithoutEchoUntilNotBlank) {
  const std::string again = "\r\nAPI token could not be empty. Please try again.\r\n";
  struct Case {
    const char* name;
    std::vector<std::string> answers;  // one per prompt
    std::string want;
    std::string shown;
  };
  const Case cases[] = {
      {"key with blanks around", {"  abc \t\n"}, "key:abc", std::string(kPrompt) + "\r\n"},
      {"empty line asks again", {"\n", "abc\n"}, "key:abc", kPrompt + again + kPrompt + "\r\n"},
      {"blank line asks again", {" \t \n", "abc\n"}, "key:abc", kPrompt + again + kPrompt + "\r\n"},
      {"backspace and enter", {"abx\bc\r"}, "key:abc", std::string(kPrompt) + "\r\n"},
      {"end-of-file key on an empty line", {"\x04"}, "error:failed to read API token from stdin: EOF", kPrompt},
      {"bytes then end-of-file twice", {"abc\x04\x04"}, "key:abc", std::string(kPrompt) + "\r\n"},
  };
  for (const Case& c : cases) {
    PromptFixture prompt([] { return readSecretFromStdIn(); });
    for (const std::string& keys : c.answers) prompt.answer(keys);
    auto [got, shown] = prompt.finish();
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_EQ(shown, c.shown) << c.name;
    EXPECT_TRUE(prompt.pty().attributes().c_lflag & ECHO) << c.name << ": echo left off";
  }
}

TEST(ReadSecretFromStdIn, RefusesControlCharactersAndTooLong) {
  std::string longLine;
  // The terminal hands over at most a few thousand bytes per line; the
  // end-of-file key hands over what was typed so far, so a longer line is
  // typed in pieces.
  for (int piece = 0; piece < 17; ++piece) longLine += std::string(4000, 'k') + "\x04";
  struct Case {
    const char* name;
    std::string answer;
    std::string want;
  };
  const Case cases[] = {
      {"a control character typed literally", "tvr\x16\x01key\n",
       "error:API key entered at the prompt must not contain control characters."},
      {"a tab inside", "tvr\tkey\n", "error:API key entered at the prompt must not contain control characters."},
      {"a line longer than the longest key", longLine + "\n",
       "error:failed to read API token from stdin: line longer than 65536 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PromptFixture prompt([] { return readSecretFromStdIn(); });
    prompt.answer(c.answer);
    auto [got, shown] = prompt.finish();
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(shown, kPrompt);
  }
}

TEST(ReadSecretFromStdIn, NonBlockingTerminalIsMadeBlocking) {
  PromptFixture prompt([] { return readSecretFromStdIn(); },
                       [] { fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK); });
  prompt.answer("abc\n");
  auto [got, shown] = prompt.finish();
  EXPECT_EQ(got, "key:abc");
}

// "-" reads standard input to its end even on a terminal: no prompt, and
// the typed text is echoed.
TEST(GetApiKey, DashOnATerminalReadsToEndWithEcho) {
  PromptFixture prompt([]() -> support::Result<secret::String> {
    support::Result<ApiKey> key = getApiKey("-");
    if (!key.ok()) return key.error();
    return key.value().value;
  });
  prompt.pty().type("abc\n");
  prompt.pty().type("def\x04\x04");
  auto [got, shown] = prompt.finish();
  // Read past the line end: the line break inside refuses the key.
  EXPECT_EQ(got, "error:API key on standard input must not contain control characters.");
  EXPECT_EQ(shown, "abc\r\ndef");
}

}  // namespace
}  // namespace app
