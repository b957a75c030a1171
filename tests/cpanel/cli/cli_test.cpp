// The WHM bridge against a fake whmapi1: a shell script on a PATH of the
// test's own that records its arguments and answers as each case says.
#include "cpanel/cli/cli.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "json/scanner.hpp"
#include "process/process.hpp"
#include "testing/cancel_when_ready.hpp"
#include "testing/no_core_dumps.hpp"
#include "testing/scoped.hpp"
#include "testing/temp_dir.hpp"

namespace cli {
namespace {

using testing_support::NoCoreDumps;

using support::Context;
using testing_support::TempDir;

// The middle part is the word NoErrorTextShowsTheToken searches error texts for, so an error
// quoting only a piece of the token around it is caught too.
const char kToken[] = "tok-SECRET-3f9a";

// What the fake tool does: print `out` and `err`, then run `end`.
struct Answer {
  // Reaches the pipe byte for byte, through a file and `cat`, so it may hold quotes, NUL bytes or
  // invalid UTF-8.
  std::string out;
  std::string err;
  // Shell code pasted into the script after both outputs are written. It may do more than exit:
  // cases use it to kill the shell, to sleep, or to write more output.
  std::string end = "exit 0";
};

// The three operations behind one face: a text for the result (the host
// name, the token text and name, or "ok"), or the error's text.
enum class Op { kHostname, kCreate, kRevoke };

// `text` is what most cases compare. `error` keeps the error object itself, so that a case can
// also look for a cause by its type; on success it is default-constructed.
struct Outcome {
  bool ok;
  std::string text;
  support::Error error;
};

// Install writes the script and its canned answers under tmp_, Run calls one operation, which
// looks whmapi1 up through the PATH set here, and RecordedArgs reads back what the script noted.
// The files under tmp_ are the only link between the test and the tool's process, so Install has
// to come before the Run it is meant for, and a later Install replaces the earlier answer.
class FakeWhm : public ::testing::Test {
 protected:
  // PATH is set to bin_ before the directory exists, which does no harm: the look-up happens only
  // when an operation runs, after the constructor body has created it.
  FakeWhm() : bin_(tmp_.file("bin")), path_("PATH", bin_) { std::filesystem::create_directory(bin_); }

  // Installs the tool answering with `answer`.
  void Install(const Answer& answer) {
    // The answers go into files of their own instead of into the script's text, so the shell never
    // interprets them and no quoting is needed.
    tmp_.write("stdout", answer.out);
    tmp_.write("stderr", answer.err);
    // The arguments are recorded first, before any output and before `end`, so they are there even
    // when the tool fails or is killed. A NUL ends each one, because spaces, equals signs and line
    // breaks may be part of an argument. `>` truncates the file, so it holds the latest run alone.
    tmp_.write("bin/whmapi1",
               "#!/bin/sh\n"
               "PATH=/usr/bin:/bin\n"  // the test's PATH holds the tool alone
               "printf '%s\\0' \"$@\" > '" + tmp_.file("args") + "'\n"
               "cat '" + tmp_.file("stdout") + "'\n"
               "cat '" + tmp_.file("stderr") + "' >&2\n" +
                   answer.end + "\n",
               0755);
  }

  // The arguments of the last run, or nullopt when the tool did not run.
  std::optional<std::vector<std::string>> RecordedArgs() {
    // The script creates this file as its first act, so a file that cannot be opened is taken as a
    // tool that never ran.
    std::ifstream in(tmp_.file("args"), std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::string> args;
    // Splitting at NUL keeps empty arguments, and the NUL after the last one adds no extra entry:
    // "a\0\0b\0" gives "a", "" and "b".
    std::string arg;
    while (std::getline(in, arg, '\0')) args.push_back(arg);
    // Removing the record makes the next call answer for later runs only. Without it, a case whose
    // tool did not start would see the arguments of the case before.
    std::filesystem::remove(tmp_.file("args"));
    return args;
  }

  // Default arguments are evaluated at each call, so every Run without a context gets its own 60
  // seconds. The deadline turns a tool that hangs into a failed comparison instead of a test that
  // never ends.
  static Outcome Run(Op op, const Context& ctx = Context::WithTimeout(std::chrono::seconds(60)),
                     const std::vector<std::string>& scope = {"a"}) {
    switch (op) {
      case Op::kHostname: {
        support::Result<std::string> got = GetHostname(ctx);
        return got.ok() ? Outcome{true, got.value(), {}} : Outcome{false, got.error().message(), got.error()};
      }
      case Op::kCreate: {
        support::Result<ApiToken> got = CreateApiToken(ctx, "Tavrell", scope);
        if (!got.ok()) return Outcome{false, got.error().message(), got.error()};
        // Joins both fields so that one string comparison covers them: token T0K named Tavrell
        // gives "T0K|Tavrell", and with both missing only "|" is left.
        return Outcome{true, got.value().Token.Reveal() + "|" + got.value().Name, {}};
      }
      case Op::kRevoke: {
        support::Error err = RevokeApiToken(ctx, "Tavrell");
        // Revocation returns an error alone, with no value to show, so success is the fixed text
        // "ok".
        return err.ok() ? Outcome{true, "ok", {}} : Outcome{false, err.message(), err};
      }
    }
    // Reached only by a value outside the enum; the result then has ok == false and an empty text.
    return {};
  }

  // The step that an operation's error text starts with when the tool could not be run, ended
  // badly, or reported a failure itself. Decoding errors do not carry it; see DecodesTheEnvelope.
  static const char* Prefix(Op op) {
    switch (op) {
      case Op::kHostname: return "get hostname: ";
      case Op::kCreate: return "create api token: ";
      case Op::kRevoke: return "revoke api token: ";
    }
    return "";
  }

  // The order of these three members matters. They are initialized in the order of declaration,
  // and bin_ is built from tmp_, path_ from bin_. Destruction runs the other way, so path_ goes
  // before the directory it points into.
  TempDir tmp_;
  std::string bin_;
  // The test's PATH holds the tool alone.
  testing_support::ScopedEnv path_;
};

// For the failures that arise before any output is decoded, where the three operations must differ
// in nothing but the prefix.
const Op kAllOps[] = {Op::kHostname, Op::kCreate, Op::kRevoke};

// Both arguments are inserted as raw JSON, so a case can pass a wrong kind: "1" becomes a number,
// "\"1\"" a string and "true" a boolean. The reason is "OK" whatever the result, so a failure
// built here would show "OK" as its message.
std::string Envelope(const std::string& result, const std::string& data = "{}") {
  return "{\"metadata\":{\"result\":" + result + ",\"reason\":\"OK\"},\"data\":" + data + "}";
}

// Runs a real process, so what is compared is the argument list as the tool receives it, after any
// quoting or splitting on the way.
TEST_F(FakeWhm, PassesEachArgumentUnchanged) {
  using Args = std::vector<std::string>;
  // Returns a callable that owns a copy of `scope`. The parameter is gone by the time the loop
  // runs the case, so capturing it by reference would leave it dangling. Only the error is kept;
  // the token does not matter here.
  auto create = [](Args scope) {
    return [scope](const Context& ctx) { return CreateApiToken(ctx, "Tavrell", scope).error(); };
  };
  struct Case {
    const char* name;
    std::function<support::Error(const Context&)> run;
    Args want;
  };
  // Every scope entry becomes one argument, "acl=" plus the entry, in the given order and with
  // repeats kept: {"a", "b", "a"} gives acl=a acl=b acl=a. An empty entry still gives "acl=",
  // while an empty scope adds nothing. "$PATH" must arrive as those five characters, which shows
  // that no shell expands it.
  const Case cases[] = {
      {"host name", [](const Context& ctx) { return GetHostname(ctx).error(); },
       {"--output", "jsonpretty", "gethostname"}},
      {"revoke", [](const Context& ctx) { return RevokeApiToken(ctx, "Tavrell"); },
       {"--output", "jsonpretty", "api_token_revoke", "token_name", "Tavrell"}},
      {"revoke a name with spaces", [](const Context& ctx) { return RevokeApiToken(ctx, "my token=1"); },
       {"--output", "jsonpretty", "api_token_revoke", "token_name", "my token=1"}},
      {"create with an empty scope", create({}),
       {"--output", "jsonpretty", "api_token_create", "token_name", "Tavrell"}},
      {"create with a repeated entry", create({"a", "b", "a"}),
       {"--output", "jsonpretty", "api_token_create", "token_name", "Tavrell", "acl=a", "acl=b", "acl=a"}},
      {"create with spaces, equals signs and an empty entry", create({"list accts", "x=y", "", "$PATH"}),
       {"--output", "jsonpretty", "api_token_create", "token_name", "Tavrell", "acl=list accts", "acl=x=y", "acl=",
        "acl=$PATH"}},
  };
  // One answer serves all the cases: a result of 1 with empty data counts as success for each
  // operation, since a missing host name or token is read as empty.
  Install({Envelope("1"), ""});
  for (const Case& c : cases) {
    support::Error err = c.run(Context::Background());
    EXPECT_TRUE(err.ok()) << c.name << ": " << err.message();
    EXPECT_EQ(RecordedArgs(), std::optional<Args>(c.want)) << c.name;
  }
}

TEST_F(FakeWhm, RunFailuresCarryTheStepAndTheCause) {
  NoCoreDumps no_cores;  // so the text of a segmentation fault is exact

  const std::string tool = bin_ + "/whmapi1";
  // Carries both a host name and a token, so it would decode as a success for any of the
  // operations. The cases using it show that a bad end of the process outweighs good output.
  const std::string success = Envelope("1", "{\"hostname\":\"h\",\"token\":\"t\"}");
  struct Case {
    const char* name;
    Answer answer;
    std::string want;
  };
  // The way the process ended is reported before its output is considered: the failure envelope
  // with exit status 3 gives "exit status 3", not the envelope's reason. `$$` is the script's own
  // shell, the very process the bridge started, so the signal shows up as that process's end.
  const Case cases[] = {
      {"exit status", {"", "", "exit 1"}, "exit status 1"},
      {"success envelope but exit status 2", {success, "", "exit 2"}, "exit status 2"},
      {"failure envelope but exit status 3", {Envelope("0"), "", "exit 3"}, "exit status 3"},
      {"standard error never shows", {"", "whmapi1: secret-ish detail\n", "exit 1"}, "exit status 1"},
      {"kill signal", {success, "", "kill -9 $$"}, "signal: killed"},
      {"segmentation fault", {"", "", "kill -SEGV $$"}, "signal: segmentation fault"},
  };
  for (const Case& c : cases) {
    Install(c.answer);
    for (Op op : kAllOps) {
      Outcome got = Run(op);
      EXPECT_EQ(got.text, Prefix(op) + c.want) << c.name;
      // The prefix is added around the cause, not in place of it: callers must still be able to
      // find the ExitError by type, for a signal as well as for an exit status.
      EXPECT_NE(got.error.find<process::ExitError>(), nullptr) << c.name;
    }
  }
}

TEST_F(FakeWhm, StartFailuresCarryTheStep) {
  // Exists but has no x bit. A missing interpreter would make the start fail with another error
  // than "permission denied".
  tmp_.write("no-x-interpreter", "", 0644);
  struct Case {
    const char* name;
    std::string script;
    unsigned mode;
    std::string want;
  };
  // The first two files pass the look-up and fail when started, so their texts name the full path;
  // the third is passed over by the look-up, so its text names the bare command. "\x7f" is a
  // literal of its own because the E of "ELF" is a hex digit and would otherwise be read into the
  // escape.
  const Case cases[] = {
      // Root may run any file with an x bit; an interpreter without one is
      // refused at the start, after the look-up found the tool.
      {"permission denied", "#!" + tmp_.file("no-x-interpreter") + "\n", 0755,
       "fork/exec " + bin_ + "/whmapi1: permission denied"},
      {"exec format error", "\x7f" "ELF not really\n", 0755, "fork/exec " + bin_ + "/whmapi1: exec format error"},
      {"no x bits is not found", "#!/bin/sh\n", 0644, "exec: \"whmapi1\": executable file not found in $PATH"},
  };
  for (const Case& c : cases) {
    // Writes the tool directly instead of through Install, since here the file's first bytes and
    // its mode are what is tested.
    tmp_.write("bin/whmapi1", c.script, c.mode);
    for (Op op : kAllOps) EXPECT_EQ(Run(op).text, Prefix(op) + c.want) << c.name;
  }
}

TEST_F(FakeWhm, LookUpFailuresStartNothing) {
  // A tool that works, so if a look-up did find and start it, the run would succeed and leave a
  // record.
  Install({Envelope("1"), ""});
  const std::string not_found = "exec: \"whmapi1\": executable file not found in $PATH";
  const std::string relative = "exec: \"whmapi1\": cannot run executable found relative to current directory";
  std::filesystem::path old_cwd = std::filesystem::current_path();
  // Makes the relative entries below really lead to the tool: an empty entry means the current
  // directory, and "../bin" leads back to this one. The change holds for the whole process, hence
  // the return to old_cwd at the end.
  std::filesystem::current_path(bin_);
  struct Case {
    const char* name;
    // nullopt removes the variable, while an empty string leaves it set but empty; both must give
    // the same answer.
    std::optional<std::string> path;
    std::string want;
  };
  // In the last two cases a later, absolute entry holds the tool as well. The relative match still
  // ends the look-up with an error; it is not skipped in favor of the good one. An empty PATH has
  // no entries at all, so it gives "not found" even though the tool lies in the current directory.
  const Case cases[] = {
      {"directory not in PATH", "/nonexistent:" + tmp_.path(), not_found},
      {"empty PATH", std::string(), not_found},
      {"unset PATH", std::nullopt, not_found},
      {"empty entry first", ":" + bin_, relative},
      {"relative entry first", "../bin:" + bin_, relative},
  };
  for (const Case& c : cases) {
    // Overrides the fixture's PATH for this pass of the loop only.
    testing_support::ScopedEnv path("PATH", c.path);
    for (Op op : kAllOps) {
      EXPECT_EQ(Run(op).text, Prefix(op) + c.want) << c.name;
      EXPECT_EQ(RecordedArgs(), std::nullopt) << c.name << ": the tool ran";
    }
  }
  // The checks above are EXPECTs, which do not leave the function, so a failed one still gets
  // here. Staying in bin_ would leave the process in a directory that belongs to the fixture's
  // temporary tree.
  std::filesystem::current_path(old_cwd);
}

TEST_F(FakeWhm, ContextEndedBeforeTheStartRunsNothing) {
  Install({Envelope("1"), ""});
  Context canceled = Context::WithCancel();
  canceled.cancel();
  // A deadline one second in the past, so it has expired before Run is called and no timing is
  // involved.
  Context expired = Context::WithDeadline(Context::Clock::now() - std::chrono::seconds(1));
  for (Op op : kAllOps) {
    // Prefix returns a plain pointer, and two pointers cannot be added; hence the std::string
    // around the literal.
    EXPECT_EQ(Run(op, canceled).text, Prefix(op) + std::string("context canceled"));
    EXPECT_EQ(Run(op, expired).text, Prefix(op) + std::string("context deadline exceeded"));
    // One check covers both runs above, as either of them would have left the record.
    EXPECT_EQ(RecordedArgs(), std::nullopt) << "the tool ran";
  }
}

TEST_F(FakeWhm, ContextEndingWhileTheToolRunsKillsIt) {
  // Opening a FIFO for writing blocks until someone opens it for reading. The script therefore
  // gets past its `echo` only when the other end is open, which ties the cancellation to a tool
  // that is already running, with no sleep or guess about timing.
  const std::string fifo = tmp_.file("ready");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // `exec` makes sleep take over the shell's process, so the kill hits the sleeper itself and
  // leaves no child behind holding the pipes open.
  Install({Envelope("1"), "", "echo > '" + fifo + "'; exec sleep 1000"});
  for (Op op : kAllOps) {
    // A new context for each operation, because a canceled one would stop the next run before its
    // start.
    Context ctx = Context::WithCancel();
    std::thread canceller = testing_support::CancelWhenReady(ctx, fifo);
    Outcome got = Run(op, ctx);
    canceller.join();
    // Once the tool is running, the text tells how the process ended, not "context canceled" as it
    // does for a context that ended before the start.
    EXPECT_EQ(got.text, Prefix(op) + std::string("signal: killed"));
  }
}

TEST_F(FakeWhm, DecodesTheEnvelope) {
  // These three texts stand at the very start of a decoding error, with no "get hostname: " before
  // them. Each operation names its own envelope type, so the same bad output reads differently for
  // each.
  const std::string hostname_type = "failed to decode JSON output to \"host name envelope\": ";
  const std::string token_type = "failed to decode JSON output to \"token envelope\": ";
  const std::string any_type = "failed to decode JSON output to \"revocation envelope\": ";
  // The envelope's own object is level one. With kCap - 1 brackets inside it the depth is exactly
  // kCap and passes; with kCap brackets the last one is too deep. `{"extra":` takes bytes 0 to 8,
  // so the first bracket is at offset 9 and the refused one at 9 + kCap - 1. The 200000 brackets
  // fail at that same offset, so the scan stops there.
  const size_t kCap = json::kMaxNesting;
  struct Case {
    const char* name;
    Op op;
    std::string out;
    std::string want;  // "=" + value for a success, else the error text
  };
  const std::string host = "{\"hostname\":\"host.example.com\"}";
  // Any result but 0 is a success, negative ones included; a missing or null one counts as 0.
  // Values outside -128 to 127 are refused, not cut down to eight bits, where 300 would turn into
  // 44 and pass. A failure's message is the reason, or the status message if the reason is empty
  // or missing, or nothing. Offsets of trailing data point at its first byte that is not white
  // space: after an envelope of n bytes and a line break, n + 1.
  const Case cases[] = {
      // Result
      {"result 1", Op::kHostname, Envelope("1", host), "=host.example.com"},
      {"result -1 succeeds", Op::kHostname, Envelope("-1", host), "=host.example.com"},
      {"result 127", Op::kHostname, Envelope("127", host), "=host.example.com"},
      {"result -128", Op::kHostname, Envelope("-128", host), "=host.example.com"},
      {"result 0 fails with the reason", Op::kHostname,
       "{\"metadata\":{\"result\":0,\"reason\":\"no such function\"},\"data\":" + host + "}",
       "get hostname: no such function"},
      {"result -0 is 0", Op::kHostname, "{\"metadata\":{\"result\":-0,\"reason\":\"r\"}}", "get hostname: r"},
      {"result missing", Op::kHostname, "{\"metadata\":{\"reason\":\"r\"},\"data\":" + host + "}", "get hostname: r"},
      {"result null", Op::kHostname, "{\"metadata\":{\"result\":null,\"reason\":\"r\"}}", "get hostname: r"},
      {"metadata missing", Op::kHostname, "{\"data\":" + host + ",\"statusmsg\":\"s\"}", "get hostname: s"},
      {"metadata null", Op::kHostname, "{\"metadata\":null}", "get hostname: "},
      {"result true", Op::kHostname, Envelope("true"),
       hostname_type + "expected an integer from -128 to 127 at metadata.result, found a boolean"},
      {"result \"1\"", Op::kHostname, Envelope("\"1\""),
       hostname_type + "expected an integer from -128 to 127 at metadata.result, found a string"},
      {"result 1.5", Op::kHostname, Envelope("1.5"),
       hostname_type + "expected an integer from -128 to 127 at metadata.result, found a number"},
      {"result 1.0", Op::kHostname, Envelope("1.0"),
       hostname_type + "expected an integer from -128 to 127 at metadata.result, found a number"},
      {"result 1e0", Op::kHostname, Envelope("1e0"),
       hostname_type + "expected an integer from -128 to 127 at metadata.result, found a number"},
      {"result 128", Op::kHostname, Envelope("128"),
       hostname_type + "expected an integer from -128 to 127 at metadata.result, found a number"},
      {"result 300", Op::kCreate, Envelope("300"),
       token_type + "expected an integer from -128 to 127 at metadata.result, found a number"},
      {"result -129", Op::kRevoke, Envelope("-129"),
       any_type + "expected an integer from -128 to 127 at metadata.result, found a number"},
      {"result beyond 64 bits", Op::kHostname, Envelope("18446744073709551616"),
       hostname_type + "expected an integer from -128 to 127 at metadata.result, found a number"},
      // Failure messages
      {"status message when the reason is empty", Op::kCreate,
       "{\"metadata\":{\"result\":0,\"reason\":\"\"},\"statusmsg\":\"denied\"}", "create api token: denied"},
      {"reason before the status message", Op::kRevoke,
       "{\"metadata\":{\"result\":0,\"reason\":\"no such token\"},\"statusmsg\":\"denied\"}",
       "revoke api token: no such token"},
      {"no message at all", Op::kRevoke, "{\"metadata\":{\"result\":0}}", "revoke api token: "},
      {"output null", Op::kHostname, "null", "get hostname: "},
      {"output null with white space", Op::kCreate, " \n null \n", "create api token: "},
      // Member names and unknown members
      {"member names in other letter case", Op::kHostname,
       "{\"METADATA\":{\"Result\":1},\"Data\":{\"HostName\":\"h\"}}", "=h"},
      {"the later of two spellings counts", Op::kHostname,
       "{\"metadata\":{\"Result\":0,\"result\":1},\"data\":{\"hostname\":\"a\",\"HOSTNAME\":\"b\"}}", "=b"},
      {"unknown members ignored at every level", Op::kHostname,
       "{\"extra\":[1,{\"x\":null}],\"metadata\":{\"result\":1,\"command\":\"gethostname\",\"version\":1},"
       "\"data\":{\"hostname\":\"h\",\"more\":{\"hostname\":7}},\"statusmsg\":null}",
       "=h"},
      {"a member named almost like a field is unknown", Op::kHostname,
       "{\"metadata\":{\"result\":1},\"data\":{\"hostname \":\"x\",\"host_name\":\"y\"}}", "="},
      // Layout and kinds
      {"white space and line breaks around", Op::kHostname, "\n\t \r\n" + Envelope("1", host) + "\n\n", "=host.example.com"},
      {"host name missing", Op::kHostname, Envelope("1"), "="},
      {"data null", Op::kHostname, Envelope("1", "null"), "="},
      {"host name null", Op::kHostname, Envelope("1", "{\"hostname\":null}"), "="},
      {"envelope is a list", Op::kHostname, "[]",
       hostname_type + "expected an object at the top level, found an array"},
      {"envelope is a string", Op::kRevoke, "\"ok\"",
       any_type + "expected an object at the top level, found a string"},
      {"metadata is a string", Op::kHostname, "{\"metadata\":\"ok\"}",
       hostname_type + "expected an object at metadata, found a string"},
      {"reason is a bool", Op::kHostname, "{\"metadata\":{\"result\":0,\"reason\":false}}",
       hostname_type + "expected a string at metadata.reason, found a boolean"},
      {"status message is a number", Op::kRevoke, "{\"statusmsg\":1}",
       any_type + "expected a string at statusmsg, found a number"},
      {"data is a list", Op::kHostname, Envelope("1", "[]"),
       hostname_type + "expected an object at data, found an array"},
      {"host name is a number", Op::kHostname, Envelope("1", "{\"hostname\":5}"),
       hostname_type + "expected a string at data.hostname, found a number"},
      {"data is a string for a token", Op::kCreate, Envelope("1", "\"t\""),
       token_type + "expected an object at data, found a string"},
      {"name is an object", Op::kCreate, Envelope("1", "{\"name\":{}}"),
       token_type + "expected a string at data.name, found an object"},
      // Syntax
      {"byte order mark", Op::kRevoke, "\xEF\xBB\xBF" + Envelope("1"), any_type + "invalid JSON at byte offset 0"},
      {"nesting at the cap in an unknown member, members after it", Op::kHostname,
       "{\"extra\":" + std::string(kCap - 1, '[') + std::string(kCap - 1, ']') +
           ",\"metadata\":{\"result\":1},\"data\":{\"hostname\":\"h\"}}",
       "=h"},
      {"nesting beyond the cap", Op::kCreate,
       "{\"extra\":" + std::string(kCap, '[') + std::string(kCap, ']') + ",\"metadata\":{\"result\":1}}",
       token_type + "JSON nested more than " + std::to_string(kCap) + " levels deep at byte offset " +
           std::to_string(9 + kCap - 1)},
      {"nesting far beyond the cap", Op::kRevoke,
       "{\"extra\":" + std::string(200000, '[') + std::string(200000, ']') + ",\"metadata\":{\"result\":1}}",
       any_type + "JSON nested more than " + std::to_string(kCap) + " levels deep at byte offset " +
           std::to_string(9 + kCap - 1)},
      {"empty output", Op::kHostname, "", hostname_type + "the JSON input is empty"},
      {"only white space", Op::kCreate, " \n", token_type + "the JSON input is empty"},
      {"cut short", Op::kHostname, "{\"metadata\":{\"result\":1}",
       hostname_type + "the JSON input ends before its value is complete"},
      {"not JSON", Op::kRevoke, "Usage: whmapi1", any_type + "invalid JSON at byte offset 0"},
      {"second value after the envelope", Op::kHostname, Envelope("1", host) + "\n{}",
       hostname_type + "more data after the JSON value at byte offset " + std::to_string(Envelope("1", host).size() + 1)},
      {"a NUL byte after the envelope", Op::kHostname, Envelope("0") + std::string(1, '\0') + "junk",
       hostname_type + "more data after the JSON value at byte offset " + std::to_string(Envelope("0").size())},
      {"text after the envelope", Op::kRevoke, Envelope("1") + " ok",
       any_type + "more data after the JSON value at byte offset " + std::to_string(Envelope("1").size() + 1)},
      // Tokens
      {"token and name", Op::kCreate, Envelope("1", "{\"token\":\"T0K\",\"name\":\"Tavrell\",\"create_time\":1}"),
       "=T0K|Tavrell"},
      {"token missing", Op::kCreate, Envelope("1", "{\"name\":\"Tavrell\"}"), "=|Tavrell"},
      {"token null", Op::kCreate, Envelope("1", "{\"token\":null}"), "=|"},
      {"token in other letter case", Op::kCreate, Envelope("1", "{\"Token\":\"T\",\"NAME\":\"n\"}"), "=T|n"},
      {"token is a number", Op::kCreate, Envelope("1", "{\"token\":12345}"),
       token_type + "expected a string at data.token, found a number"},
      {"token is a list", Op::kCreate, Envelope("1", "{\"token\":[\"a\"]}"),
       token_type + "expected a string at data.token, found an array"},
      {"failed creation ignores the data", Op::kCreate,
       "{\"metadata\":{\"result\":0,\"reason\":\"no such right\"},\"data\":{\"token\":\"T\"}}",
       "create api token: no such right"},
      // Revocation data is never read
      {"revoke data object", Op::kRevoke, Envelope("1", "{\"a\":[1]}"), "=ok"},
      {"revoke data list", Op::kRevoke, Envelope("1", "[1,\"x\",null]"), "=ok"},
      {"revoke data string", Op::kRevoke, Envelope("1", "\"gone\""), "=ok"},
      {"revoke data number", Op::kRevoke, Envelope("1", "1.5e3"), "=ok"},
      {"revoke data bool", Op::kRevoke, Envelope("1", "true"), "=ok"},
      {"revoke data null", Op::kRevoke, Envelope("1", "null"), "=ok"},
      {"revoke data missing", Op::kRevoke, "{\"metadata\":{\"result\":1}}", "=ok"},
  };
  for (const Case& c : cases) {
    // The noise on standard error goes with every case, successes too, and no wanted text contains
    // it.
    Install({c.out, "warning: noise on standard error\n"});
    Outcome got = Run(c.op);
    // The "=" keeps a success apart from an error with the same text; a success with an empty host
    // name is a bare "=".
    EXPECT_EQ(got.ok ? "=" + got.text : got.text, c.want) << c.name;
  }
}

// The creation time tells the new token from a later one of the same name;
// a value that is no time leaves it unknown, and the creation stands.
TEST_F(FakeWhm, ReadsTheCreationTimeOfANewToken) {
  struct Case {
    const char* name;
    std::string createTime;  // the member as written, or "" for none
    std::optional<int64_t> want;
  };
  // A fraction or a text gives nullopt here without failing the call, unlike a bad `result` or a
  // bad token, which are decoding errors. By the time the answer is read the token exists, and an
  // error would lose it.
  const Case cases[] = {
      {"whole seconds", "1765000000", 1765000000},
      {"missing", "", std::nullopt},
      {"null", "null", std::nullopt},
      {"a fraction", "1.5", std::nullopt},
      {"a text", "\"1765000000\"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Brings its own leading comma because it follows the name member: "1.5" becomes
    // `,"create_time":1.5`, and an empty text adds nothing, which keeps the JSON valid.
    std::string member = c.createTime.empty() ? "" : ",\"create_time\":" + c.createTime;
    Install({Envelope("1", "{\"token\":\"t\",\"name\":\"Tavrell\"" + member + "}"), ""});
    support::Result<ApiToken> got = CreateApiToken(Context::Background(), "Tavrell", {"a"});
    // Must be an ASSERT: the lines below read the value, which is there only on success.
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(got.value().Token.Reveal(), "t");
    EXPECT_EQ(got.value().CreateTime, c.want);
  }
}

TEST_F(FakeWhm, NoErrorTextShowsTheToken) {
  const std::string token = kToken;
  // Each output holds the token and fails in its own way: cut off inside the string, broken
  // syntax, trailing data, a wrong kind beside the token, a reported failure, an invalid byte, or
  // no object at all. An error that quoted the input near the fault would show the token.
  const std::string cases[] = {
      "{\"data\":{\"token\":\"" + token,
      "{\"data\":{\"token\":\"" + token + "\"x}}",
      "{\"data\":{\"token\":\"" + token + "\"}} " + token,
      "{\"data\":{\"token\":\"" + token + "\"}}" + token,
      "{\"data\":{\"token\":\"" + token + "\",\"name\":7}}",
      "{\"data\":{\"token\":\"" + token + "\"},\"metadata\":{\"result\":true}}",
      "{\"data\":{\"token\":\"" + token + "\"},\"metadata\":{\"result\":0}}",
      "{\"data\":{\"token\":\"" + token + "\xff\"}}",
      "[\"" + token + "\"]",
      token,
  };
  for (const std::string& out : cases) {
    // The token goes to standard error as well, so an error that passed that stream on would be
    // caught too.
    Install({out, token});
    Outcome got = Run(Op::kCreate);
    EXPECT_FALSE(got.ok) << out;
    EXPECT_EQ(got.text.find("SECRET"), std::string::npos) << got.text;
  }
}

// Both streams carry far more than a pipe holds. If the bridge read one to its end before the
// other, the tool would block on the full one and neither side could go on; Run's deadline would
// then end it as a failure. `tr` turns the zero bytes into letters, as a raw NUL is not allowed in
// a JSON string, and `wait` keeps the shell alive until the background writer is done.
TEST_F(FakeWhm, FloodedPipesDoNotStallTheTool) {
  // Several megabytes on both streams at once, the envelope padded to match.
  Install({"", "",
          "(head -c 8000000 /dev/zero | tr '\\0' e >&2) &\n"
          "printf '{\"pad\":\"'; head -c 8000000 /dev/zero | tr '\\0' x\n"
          "printf '\",\"metadata\":{\"result\":1},\"data\":{\"hostname\":\"big.example\"}}\\n'\n"
          "wait"});
  Outcome got = Run(Op::kHostname);
  EXPECT_EQ(got.text, "big.example");
}

// api_token_list: both shapes of `acls`, expiries, and the shapes WHM never
// gives, which fail like any other decoding error.
TEST_F(FakeWhm, ListsTokensInBothShapes) {
  const std::string type = "failed to decode JSON output to \"token list envelope\": ";
  struct Case {
    const char* name;
    std::string tokens;  // data.tokens
    std::string want;    // "name created expires acl,acl;" per token, or the error
  };
  // In the object form an acl with 1 is kept, one with 0 is dropped, and another number is an
  // error. An expiry of 0 or null means none, shown as "-". A token without a name takes its key
  // as the name. Errors give an entry's position, as in data.tokens[0], not its key. A fractional
  // creation time fails the whole list here, whereas CreateApiToken only leaves the time unknown.
  const Case cases[] = {
      {"acls as a list", R"({"Tavrell":{"name":"Tavrell","create_time":1500503835,"acls":["list-accts","use-api"]}})",
       "Tavrell 1500503835 - list-accts,use-api;"},
      {"acls as an object", R"({"Tavrell":{"name":"Tavrell","create_time":1,"acls":{"list-accts":1,"all":0,"x":1}}})",
       "Tavrell 1 - list-accts,x;"},
      {"an expiry, and 0 for none",
       R"({"a":{"name":"a","create_time":1,"expires_at":1609372800},"b":{"name":"b","create_time":2,"expires_at":0}})",
       "a 1 1609372800 ;b 2 - ;"},
      {"the key names a token without a name", R"({"k":{"create_time":3,"expires_at":null,"acls":null}})", "k 3 - ;"},
      {"no tokens", "{}", ""},
      {"tokens as a list", R"([{"name":"Tavrell"}])", type + "expected an object at data.tokens, found an array"},
      {"an entry that is no object", R"({"Tavrell":"x"})",
       type + "expected an object at data.tokens[0], found a string"},
      {"a fraction of a second", R"({"a":{"create_time":1.5}})",
       type + "expected a whole number of seconds at data.tokens[0].create_time, found a number"},
      {"an acl granted twice over", R"({"a":{"acls":{"all":2}}})",
       type + "expected 0 or 1 at data.tokens[0].acls[0], found a number"},
      {"an acl that is no name", R"({"a":{"acls":[7]}})",
       type + "expected a string at data.tokens[0].acls[0], found a number"},
      {"acls as a text", R"({"a":{"acls":"all"}})", type + "expected an object at data.tokens[0].acls, found a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Install({Envelope("1", "{\"tokens\":" + c.tokens + "}"), ""});
    support::Result<std::vector<TokenInfo>> got = ListApiTokens(Context::WithTimeout(std::chrono::seconds(60)));
    std::string text;
    if (!got.ok()) {
      text = got.error().message();
    } else {
      for (const TokenInfo& t : got.value()) {
        std::string acls;
        // Puts a comma before every acl but the first. A token with no acls leaves the field
        // empty, which is why "a 1 1609372800 ;" has a space before the semicolon.
        for (const std::string& a : t.Acls) acls += (acls.empty() ? "" : ",") + a;
        text += t.Name + " " + std::to_string(t.CreateTime) + " " +
                (t.ExpiresAt ? std::to_string(*t.ExpiresAt) : "-") + " " + acls + ";";
      }
    }
    EXPECT_EQ(text, c.want);
    // Checked for the failing cases too: the tool ran and was asked properly, so the error came
    // from decoding its answer.
    EXPECT_EQ(RecordedArgs(), (std::vector<std::string>{"--output", "jsonpretty", "api_token_list"}));
  }
}

}  // namespace
}  // namespace cli
