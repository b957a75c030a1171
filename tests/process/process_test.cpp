// Running real child processes: arguments, descriptors, ends and cancellation.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "process/process.hpp"
#include "support/format.hpp"
#include "testing/cancel_when_ready.hpp"
#include "testing/forked.hpp"
#include "testing/freed_blocks.hpp"
#include "testing/hide_proc.hpp"
#include "testing/no_core_dumps.hpp"
#include "testing/paths.hpp"
#include "testing/temp_dir.hpp"

namespace process {
namespace {

using testing_support::CancelWhenReady;
using testing_support::FreedBlockWatch;
using testing_support::NoCoreDumps;

using testing_support::TempDir;

// Every run is bounded: a child that hangs is killed and the test fails on
// its text instead of stalling the suite.
support::Context Bounded() { return support::Context::WithTimeout(std::chrono::seconds(60)); }

std::string Text(const support::Result<secret::WipedString>& got) {
  return got.ok() ? "ok: " + got.value().str() : got.error().message();
}

support::Result<secret::WipedString> Shell(const support::Context& ctx, const std::string& script, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"sh", "-c", script, "sh"};
  args.insert(args.end(), extra.begin(), extra.end());
  return Output(ctx, "/bin/sh", args);
}

// True while `pid` runs; a zombie that nobody reaps counts as ended.
bool Alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  size_t close_paren = line.rfind(')');
  return close_paren != std::string::npos && close_paren + 2 < line.size() && line[close_paren + 2] != 'Z' &&
         line[close_paren + 2] != 'X';
}

TEST(Output, PassesArgumentsUnchangedWithArgumentZero) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"argument zero differs from the path", {"whmapi1"}},
      {"spaces, quotes, equals signs and empty arguments", {"whmapi1", "a b", "", "acl=x y", "'$HOME'", "\"*\"", ";|&"}},
  };
  for (const Case& c : cases) {
    // The shell shows its own argument list as the kernel holds it.
    std::vector<std::string> args = c.args;
    args.insert(args.begin() + 1, {"-c", "cat /proc/$$/cmdline"});
    support::Result<secret::WipedString> got = Output(Bounded(), "/bin/sh", args);
    std::string want;
    for (const std::string& arg : args) want += arg + '\0';
    EXPECT_EQ(Text(got), "ok: " + want) << c.name;
  }
}

TEST(Output, InheritsEnvAndCwdAndReadsDevNull) {
  TempDir tmp;
  setenv("TAVRELL_PROCESS_PROBE", "probe value", 1);
  std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(tmp.path());
  // cat would wait for ever on an inherited terminal or pipe.
  support::Result<secret::WipedString> got = Shell(Bounded(), "printf '%s|' \"$TAVRELL_PROCESS_PROBE\" \"$(pwd)\"; readlink /proc/self/fd/0; cat");
  std::filesystem::current_path(old);
  unsetenv("TAVRELL_PROCESS_PROBE");
  EXPECT_EQ(Text(got), "ok: probe value|" + std::filesystem::canonical(tmp.path()).string() + "|/dev/null\n");
}

// Whatever left a descriptor open across exec (a library's socket, the
// process that started us), the child gets only its three standard ones.
TEST(Output, OnlyStandardDescriptorsReachTheChild) {
  struct Case {
    const char* name;
    std::function<int()> open;  // opens a descriptor without close-on-exec
    bool withoutProc;
  };
  auto file = [] { return open("/dev/null", O_RDONLY); };
  const Case cases[] = {
      {"a file", file, false},
      {"a socket", [] { return socket(AF_INET, SOCK_STREAM, 0); }, false},
      {"a high number", [] { return fcntl(open("/dev/null", O_RDONLY), F_DUPFD, 700); }, false},
      {"a file, with /proc not mounted", file, true},
  };
  std::string notRun;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::Forked child = testing_support::RunForked([&](const testing_support::Report& report) {
      if (c.withoutProc) {
        if (std::string why = testing_support::HideProc(); !why.empty()) return report("not run: " + why);
      }
      if (c.open() < 0) return report("open failed");
      // A context derived from another holds descriptors of its own.
      support::Context ctx = support::Context::WithCancel(support::Context::WithCancel());
      report(Text(Output(ctx, testing_support::FixturesDir() + "/open_descriptors", {"open_descriptors"})));
    });
    if (child.report.rfind("not run: ", 0) == 0) {
      notRun += std::string(c.name) + ": " + child.report + "; ";
      continue;
    }
    EXPECT_EQ(child.report, "ok: 0 1 2\n");
  }
  if (!notRun.empty()) GTEST_SKIP() << notRun;
}

TEST(Output, TheChildGetsTheDefaultActionForSigpipe) {
  testing_support::Forked child = testing_support::RunForked([](const testing_support::Report& report) {
    signal(SIGPIPE, SIG_IGN);
    report(Text(Shell(Bounded(), "grep SigIgn /proc/self/status")));
  });
  std::string text = child.report;
  ASSERT_EQ(text.rfind("ok: SigIgn:", 0), 0u) << text;
  unsigned long long ignored = std::stoull(text.substr(text.find(':', 4) + 1), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << "SIGPIPE is ignored in the child: " << text;
}

TEST(Output, StartsInItsOwnProcessGroupOnRequest) {
  struct Case {
    const char* name;
    bool ownProcessGroup;
  };
  const Case cases[] = {{"shares our group", false}, {"a group of its own", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The shell's process id and process group (fields 1 and 5).
    std::vector<std::string> args = {"sh", "-c", "cut -d' ' -f1,5 /proc/$$/stat"};
    support::Result<secret::WipedString> got = Output(Bounded(), "/bin/sh", args, RunOptions{.ownProcessGroup = c.ownProcessGroup});
    ASSERT_TRUE(got.ok()) << got.error().message();
    std::istringstream fields(got.value().str());
    pid_t pid = 0, group = 0;
    ASSERT_TRUE(fields >> pid >> group) << got.value().str();
    EXPECT_EQ(group, c.ownProcessGroup ? pid : getpgrp());
  }
}

TEST(Output, DrainsBothPipesTogether) {
  // Both streams far beyond a pipe's buffer, written at the same time.
  support::Result<secret::WipedString> got = Shell(Bounded(),
                                  "(head -c 8000000 /dev/zero | tr '\\0' e >&2) &"
                                  " head -c 8000000 /dev/zero | tr '\\0' o; wait");
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got.value().size(), 8000000u);
  EXPECT_EQ(got.value().view().find_first_not_of('o'), std::string::npos);
}

// The output may hold a token: no buffer it grows through is left unwiped
// when released (watched from operator delete). The script spells the text
// in escapes, so that only the output holds it.
TEST(Output, NoBufferTheOutputGrewThroughIsLeftUnwiped) {
  static constexpr std::string_view kSecret = "process output secret 8Jd3Kx6Wq1Zm9Lc4Vb7Np2Hs5Ft0";
  std::string escaped;
  for (char c : kSecret) escaped += support::Sprintf("\\%03o", static_cast<unsigned char>(c));
  const int lines = 4000;
  std::string script = "s=$(printf '" + escaped + "'); i=0; while [ $i -lt " + std::to_string(lines) +
                       " ]; do echo \"$s\"; i=$((i+1)); done";
  FreedBlockWatch watch(kSecret);
  {
    support::Result<secret::WipedString> got = Shell(Bounded(), script);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(got.value().size(), lines * (kSecret.size() + 1));
  }
  EXPECT_EQ(watch.unwiped(), 0);
}

TEST(Output, ReportsHowTheChildEnded) {
  NoCoreDumps no_cores;
  struct Case {
    const char* name;
    std::string script;
    std::string want;
  };
  const Case cases[] = {
      {"success keeps standard output only", "printf out; printf err >&2", "ok: out"},
      {"exit status", "printf out; printf err >&2; exit 3", "exit status 3"},
      {"exit status 255", "exit 255", "exit status 255"},
      {"kill signal", "kill -9 $$", "signal: killed"},
      {"segmentation fault", "kill -SEGV $$", "signal: segmentation fault"},
      {"termination signal", "kill -TERM $$", "signal: terminated"},
  };
  for (const Case& c : cases) {
    support::Result<secret::WipedString> got = Shell(Bounded(), c.script);
    EXPECT_EQ(Text(got), c.want) << c.name;
    if (!got.ok()) {
      EXPECT_NE(got.error().find<ExitError>(), nullptr) << c.name;
    }
  }
}

TEST(ExitError, NamesACoreDump) {
  EXPECT_EQ(ExitError(SIGSEGV | 0x80).text(), "signal: segmentation fault (core dumped)");
  EXPECT_EQ(ExitError(SIGABRT | 0x80).text(), "signal: aborted (core dumped)");
}

TEST(Output, ReportsStartFailuresWithThePath) {
  TempDir tmp;
  struct Case {
    const char* name;
    std::string path;
    std::string want;
  };
  const Case cases[] = {
      // Root may run anything with an x bit, so the file has none.
      {"no x bits", tmp.write("plain", "#!/bin/sh\nexit 0\n", 0644), "permission denied"},
      {"not a program", tmp.write("garbage", "\x01\x02\x03 not a program\n", 0755), "exec format error"},
      {"missing interpreter", tmp.write("orphan", "#!/nonexistent/sh\n", 0755), "no such file or directory"},
      {"missing file", tmp.file("missing"), "no such file or directory"},
      {"a directory", tmp.path(), "permission denied"},
  };
  for (const Case& c : cases) {
    support::Result<secret::WipedString> got = Output(Bounded(), c.path, {"whmapi1"});
    EXPECT_EQ(Text(got), "fork/exec " + c.path + ": " + c.want) << c.name;
  }
}

TEST(Output, EndedContextStartsNothing) {
  TempDir tmp;
  support::Context canceled = support::Context::WithCancel();
  canceled.cancel();
  struct Case {
    const char* name;
    support::Context ctx;
    std::string want;
  };
  const Case cases[] = {
      {"canceled", canceled, "context canceled"},
      {"deadline passed", support::Context::WithDeadline(support::Context::Clock::now() - std::chrono::seconds(1)),
       "context deadline exceeded"},
  };
  std::string marker = tmp.file("started");
  for (const Case& c : cases) {
    support::Result<secret::WipedString> got = Shell(c.ctx, "touch \"$1\"", {marker});
    EXPECT_EQ(Text(got), c.want) << c.name;
    EXPECT_FALSE(std::filesystem::exists(marker)) << c.name;
  }
}

TEST(Output, ContextEndingWhileRunningKillsTheChild) {
  TempDir tmp;
  std::string fifo = tmp.file("ready");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string script;
  };
  const Case cases[] = {
      {"child waits", "echo > \"$1\"; exec sleep 1000"},
      // The kill ends the run even though a descendant keeps the pipes open.
      {"descendant holds the pipes", "sleep 30 & echo $! > \"$2\"; echo > \"$1\"; wait"},
  };
  for (const Case& c : cases) {
    std::string pid_file = tmp.file(std::string(c.name) + ".pid");
    support::Context ctx = support::Context::WithCancel();
    std::thread canceller = CancelWhenReady(ctx, fifo);
    support::Result<secret::WipedString> got = Shell(ctx, c.script, {fifo, pid_file});
    canceller.join();
    EXPECT_EQ(Text(got), "signal: killed") << c.name;
    std::ifstream pid_in(pid_file);
    pid_t descendant = 0;
    if (pid_in >> descendant && descendant > 0) {
      // Still there: the run did not wait for the pipes to close.
      EXPECT_TRUE(Alive(descendant)) << c.name << ": the run waited for the descendant";
      kill(descendant, SIGKILL);
    }
  }
}

TEST(Output, DeadlineWhileRunningKillsTheChild) {
  support::Result<secret::WipedString> got = Shell(support::Context::WithTimeout(std::chrono::milliseconds(200)), "exec sleep 1000");
  // Which of the two depends only on whether the deadline fell before the
  // start on a slow machine; either way the run does not wait for the child.
  EXPECT_TRUE(Text(got) == "signal: killed" || Text(got) == "context deadline exceeded") << Text(got);
}

// After an interrupt the run ends with the child, whatever a descendant
// still holds open: what the child wrote is taken from the pipes. The child
// itself is not cut short by it.
TEST(Output, AfterAnInterruptTheChildsEndEndsTheRun) {
  TempDir tmp;
  std::string fifo = tmp.file("ready");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string script;
    bool interruptedBefore;  // else once the script says it is ready
    std::string want;
  };
  const Case cases[] = {
      {"a descendant holds the pipes", "printf answer; sleep 30 & echo $! > \"$2\"; echo > \"$1\"", false,
       "ok: answer"},
      {"the child is not cut short", "sleep 0.2; printf late", true, "ok: late"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string pidFile = tmp.file(std::string(c.name) + ".pid");
    support::Context interrupt = support::Context::WithCancel();
    if (c.interruptedBefore) interrupt.cancel();
    std::thread interrupter = c.interruptedBefore ? std::thread() : CancelWhenReady(interrupt, fifo);
    // The bound only turns a run that waits for the descendant into a failure.
    support::Result<secret::WipedString> got =
        Output(support::Context::WithTimeout(std::chrono::seconds(20)), "/bin/sh",
               {"sh", "-c", c.script, "sh", fifo, pidFile}, {.interrupt = &interrupt});
    if (interrupter.joinable()) interrupter.join();
    EXPECT_EQ(Text(got), c.want);
    std::ifstream pidIn(pidFile);
    pid_t descendant = 0;
    if (pidIn >> descendant && descendant > 0) kill(descendant, SIGKILL);
  }
}

}  // namespace
}  // namespace process
