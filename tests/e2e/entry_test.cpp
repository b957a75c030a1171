// What the entry decides before a command's work starts, end to end: one
// JSON line on every path under --json (usage errors, unknown commands,
// screens), TVR_DEBUG's words, a base address refused before anything
// runs, and a key file that is a pipe, read under the run's deadline.
// Every case looks for the key in everything shown.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/format.hpp"
#include "testing/child.hpp"
#include "testing/log_lines.hpp"
#include "testing/paths.hpp"
#include "testing/program_test.hpp"
#include "testing/secrets.hpp"
#include "testing/standins.hpp"
#include "testing/temp_dir.hpp"

namespace {

using nlohmann::json;
using testing_support::ChildResult;
using testing_support::FakePlatform;
using testing_support::FakeWhm;
using testing_support::FatalFields;
using testing_support::LogFields;

const std::string kEntryKey = "tvr-entry-key-J5n&3<w>";
// Where a request that must never be made would go: a proxy on loopback
// where nothing listens, so that no name is looked up and nothing leaves
// the machine.
const std::string kNowhereProxy = "HTTPS_PROXY=http://127.0.0.1:9";

class Entry : public testing_support::ProgramTest {
 protected:
  Entry() : ProgramTest({kEntryKey, "", "127.0.0.1", testing_support::ShownForms(kEntryKey)}) {}

  // The program with `args`; TVR_DEBUG is the case's own to set.
  ChildResult run(std::vector<std::string> args, std::vector<std::string> env = {}) {
    env.insert(env.begin(), "TVR_DEBUG");
    return expectEnded(ProgramTest::run(std::move(args), std::move(env)));
  }

  // A shell line, for pipes of the shell's making: the program is "$1",
  // `args` follow it.
  ChildResult runShell(const std::string& line, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/bin/bash", "-c", line, "_", testing_support::BinaryPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = testing_support::ProgramEnv(*whm_, "127.0.0.1");
    env.push_back("TVR_DEBUG");
    return expectEnded(shown(testing_support::RunChild(argv, env)));
  }

  std::string keyFile() { return dir_.write("key", kEntryKey + "\n", 0600); }

  // The JSON result: exactly one line on standard output.
  static json result(const ChildResult& r) {
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    return json::parse(r.out, nullptr, false);
  }

 private:
  static ChildResult expectEnded(ChildResult r) {
    EXPECT_FALSE(r.timedOut);
    return r;
  }
};

TEST_F(Entry, JsonGivesOneLineOnEveryPath) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    int exitStatus;
    std::string json;
    std::string errStart;  // what standard error starts with: the screen or message moved there
  };
  const std::vector<Case> cases = {
      {"a bad value before --json", {"status", "--timeout", "90", "--json"}, 1,
       R"({"schema":1,"command":"status","ok":false,"changed":false,"host":null,)"
       R"("error":"invalid value \"90\" for flag -timeout: parse error"})",
       "Incorrect Usage: invalid value \"90\" for flag -timeout: parse error\n\nNAME:\n"
       "   tavrell-cpanel-plugin status - "},
      {"a bad joined value before --json", {"check", "--timeout=1h1x", "--json"}, 1,
       R"({"schema":1,"command":"check","ok":false,"changed":false,"host":null,)"
       R"("error":"invalid value \"1h1x\" for flag -timeout: parse error"})",
       "Incorrect Usage: invalid value \"1h1x\" for flag -timeout: parse error\n\nNAME:\n"
       "   tavrell-cpanel-plugin check - "},
      {"an undefined option before --json", {"disconnect-server", "--force", "--json"}, 1,
       R"({"schema":1,"command":"disconnect-server","ok":false,"changed":false,"host":null,)"
       R"("error":"flag provided but not defined: -force"})",
       "Incorrect Usage: flag provided but not defined: -force\n\nNAME:\n"},
      {"an unknown command", {"statsu", "--json"}, 3,
       R"({"schema":1,"command":null,"ok":false,"changed":false,"host":null,)"
       R"("error":"No help topic for 'statsu'"})",
       "No help topic for 'statsu'\n"},
      {"the command's help", {"status", "--json", "--help"}, 0,
       R"({"schema":1,"command":"status","ok":true,"changed":false,"host":null})",
       "NAME:\n   tavrell-cpanel-plugin status - "},
      {"help for a command under --json", {"help", "status", "--json"}, 0,
       R"({"schema":1,"command":null,"ok":true,"changed":false,"host":null})",
       "NAME:\n   tavrell-cpanel-plugin status - "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildResult r = run(c.args);
    EXPECT_EQ(r.exitStatus, c.exitStatus) << r.err;
    json want = json::parse(c.json);
    EXPECT_EQ(result(r).dump(), want.dump());
    EXPECT_EQ(r.err.rfind(c.errStart, 0), 0u) << r.err;
    if (c.exitStatus == 1) {
      EXPECT_NE(LogFields(r.err).find(FatalFields(want["error"].get<std::string>())), std::string::npos) << r.err;
    }
    EXPECT_TRUE(whm_->calls().empty());
  }
}

// An environment file or a role that sets TVR_DEBUG to a usual yes or no
// word, or to nothing, must not stop a fleet; another value is named once
// and the run goes on without the trace.
TEST_F(Entry, DebugVariableTakesTheUsualWords) {
  const std::string noToken =
      "No WHM API token named \"Tavrell\" exists on this server: the Tavrell platform has no access to its WHM.\n";
  const std::string traced = "debug: whmapi1 api_token_list: exit status 0, ";
  struct Case {
    std::string value;
    bool traced;
    std::string warning;  // the whole log of a run without the trace
  };
  const std::vector<Case> cases = {
      {"1", true, ""},     {"true", true, ""},   {"yes", true, ""},  {"on", true, ""},   {"YES", true, ""},
      {"On", true, ""},    {"TRUE", true, ""},   {"0", false, ""},   {"false", false, ""}, {"no", false, ""},
      {"off", false, ""},  {"OFF", false, ""},   {"", false, ""},
      {"maybe", false,
       testing_support::FieldsLine(
           "warning", "TVR_DEBUG=\"maybe\" is none of 1, true, yes, on, 0, false, no, off: no debug trace")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("TVR_DEBUG=" + c.value);
    ChildResult r = run({"status"}, {"TVR_DEBUG=" + c.value});
    EXPECT_EQ(r.exitStatus, 4) << r.err;
    EXPECT_EQ(r.out, noToken);
    std::string log = LogFields(r.err);
    if (c.traced) {
      EXPECT_NE(log.find(traced), std::string::npos) << log;
    } else {
      EXPECT_EQ(log, c.warning);
    }
  }
}

// A mistyped --base-api-url is refused before anything runs, by both
// commands that take it: the key never goes to the default platform.
TEST_F(Entry, BaseAddressThatDoesNotParseIsRefusedBeforeAnythingRuns) {
  const std::vector<std::string> addresses = {"https://[::1", "ht!tp://x", "%zz", "https://a b/"};
  for (std::string command : {"connect-server", "check"}) {
    for (const std::string& address : addresses) {
      SCOPED_TRACE(command + " " + address);
      std::vector<std::string> args = {command, "--api-key-file", keyFile(), "--base-api-url", address};
      ChildResult text = run(args, {kNowhereProxy});
      EXPECT_EQ(text.exitStatus, 1) << text.err;
      std::string usage = "Incorrect Usage: invalid value " + support::Quote(address) +
                          " for flag -base-api-url: parse ";
      EXPECT_EQ(text.out.rfind(usage, 0), 0u) << text.out;
      std::string fatal = LogFields(text.err);
      EXPECT_EQ(fatal.rfind("fatal: invalid value ", 0), 0u) << fatal;
      EXPECT_EQ(std::count(fatal.begin(), fatal.end(), '\n'), 1) << fatal;

      args.push_back("--json");
      ChildResult asJson = run(args, {kNowhereProxy});
      EXPECT_EQ(asJson.exitStatus, 1);
      json got = result(asJson);
      EXPECT_EQ(got["command"], command);
      EXPECT_EQ(got["ok"], false);
      EXPECT_EQ(got["error"].get<std::string>().rfind("invalid value " + support::Quote(address), 0), 0u)
          << asJson.out;
    }
  }
  EXPECT_TRUE(whm_->calls().empty());
}

// A key file that is a FIFO: one nobody writes to, or whose writer never
// closes, ends with the run's deadline and the step "key"; one whose writer
// closes (a pipe of the shell's, /dev/fd/N) gives its key.
TEST_F(Entry, KeyFileThatIsAPipeIsReadUnderTheDeadline) {
  std::string fifo = dir_.file("key-fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string unread = "Reading secret file failed: read " + fifo + ": context deadline exceeded";
  const std::string endless[] = {
      R"("$1" connect-server --api-key-file "$2" --json --timeout 1s)",
      R"(TVR_API_KEY_FILE="$2" "$1" connect-server --json --timeout 1s)",
      R"(exec 3<>"$2"; printf part >&3; "$1" connect-server --api-key-file "$2" --json --timeout 1s 3>&-)",
  };
  for (const std::string& line : endless) {
    SCOPED_TRACE(line);
    ChildResult r = runShell(line, {fifo});
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    json got = result(r);
    EXPECT_EQ(got["step"], "key");
    EXPECT_EQ(got["error"], "deadline of --timeout 1s passed: " + unread);
  }
  ChildResult checked = runShell(R"("$1" check --api-key-file "$2" --base-api-url "$3" --json --timeout 1s)",
                                 {fifo, "https://127.0.0.1:9/"});
  EXPECT_EQ(checked.exitStatus, 1) << checked.err;
  json checks = result(checked)["checks"];
  ASSERT_TRUE(checks.is_array()) << checked.out;
  EXPECT_EQ(checks[2], (json{{"name", "key"}, {"result", "fail"}, {"detail", unread}}));
  EXPECT_TRUE(whm_->issued().empty());

  FakePlatform platform(kEntryKey);
  const std::string closing[] = {
      R"("$1" connect-server --api-key-file <(cat "$2") --base-api-url "$3" --json)",
      R"(cat "$2" | "$1" connect-server --api-key-file /dev/fd/0 --base-api-url "$3" --json)",
  };
  for (const std::string& line : closing) {
    SCOPED_TRACE(line);
    ChildResult r = runShell(line, {keyFile(), platform.baseUrl()});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(result(r)["token"], "delivered") << r.out;
    EXPECT_EQ(run({"disconnect-server"}).exitStatus, 0);  // the next case connects afresh
  }
}

}  // namespace
