// status and disconnect-server against WHM's odd answers, and one run at a
// time per server: a second run that would change the token waits for the
// first (the lock file the stand-in's folder holds, never the machine's),
// then gives up with a line that says why. Every case looks for the
// secrets in everything shown.
#include <fcntl.h>
#include <sys/file.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/fd.hpp"
#include "testing/child.hpp"
#include "testing/log_lines.hpp"
#include "testing/paths.hpp"
#include "testing/program_test.hpp"

namespace {

using nlohmann::json;
using testing_support::ChildResult;
using testing_support::FakePlatform;
using testing_support::FatalFields;
using testing_support::LogFields;

const std::string kTokensKey = "tvr-tokens-key-L0ck&3<y>";
const std::string kTokensChallenge = "chal+/= lenge-L0CKS";
const std::string kTokensHost = "server.example.test";

class Tokens : public testing_support::ProgramTest {
 protected:
  Tokens() : ProgramTest({kTokensKey, kTokensChallenge, kTokensHost, {"L0CKS"}}) {}

  // Holds the server's lock as another run would.
  support::Fd holdLock() {
    support::Fd fd(open(whm_->lockFile().c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600));
    EXPECT_TRUE(fd.valid());
    EXPECT_EQ(flock(fd.get(), LOCK_EX), 0);
    return fd;
  }

  // The run's JSON result, and its error on the fatal line.
  static json result(const ChildResult& r) {
    json got = json::parse(r.out);
    if (got.contains("error")) {
      EXPECT_EQ(LogFields(r.err.substr(r.err.rfind("time="))), FatalFields(got["error"].get<std::string>())) << r.err;
    }
    return got;
  }

  // connect-server as a child of its own thread: its outputs are kept once
  // it has ended.
  std::future<ChildResult> connectMeanwhile(const FakePlatform& platform) {
    std::vector<std::string> argv = {testing_support::BinaryPath(), "connect-server", "--json", "--api-key-file",
                                     dir_.write("key", kTokensKey + "\n", 0600), "--base-api-url", platform.baseUrl()};
    std::vector<std::string> env = testing_support::ProgramEnv(*whm_, kTokensHost);
    return std::async(std::launch::async, [argv, env] { return testing_support::RunChild(argv, env); });
  }

  // Waits until the stand-in's store holds a token (the connection is
  // delivering it), or gives up after a minute.
  void awaitToken() {
    for (int i = 0; i < 6000 && whm_->tokens().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(whm_->tokens().empty());
  }
};

const std::string kRevokedText =
    "Revoked the WHM API token \"Tavrell\": the Tavrell platform no longer has access to this server's WHM.\n"
    "Remove the server on the Tavrell platform too.\n";
const std::string kNothingText = "No WHM API token named \"Tavrell\" exists on this server: nothing to revoke.\n";

TEST_F(Tokens, ARunThatWouldChangeTheTokenWaitsForTheLockThenSaysAnotherRunHoldsIt) {
  leaveToken("Tavrell", {"list-accts"});
  FakePlatform platform(kTokensKey, platformOptions());
  const std::string held = "deadline of --timeout 1s passed: another run of tavrell-cpanel-plugin holds this server "
                           "(lock file " + whm_->lockFile() + ")";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    int exitStatus;
    json want;
  };
  const std::vector<Case> cases = {
      {"disconnect-server", {"disconnect-server", "--json", "--timeout", "1s"}, 1,
       {{"schema", 1}, {"command", "disconnect-server"}, {"ok", false}, {"changed", false}, {"host", nullptr},
        {"error", held}}},
      {"connect-server",
       {"connect-server", "--json", "--timeout", "1s", "--api-key-file", dir_.write("key", kTokensKey, 0600),
        "--base-api-url", platform.baseUrl()},
       1,
       {{"schema", 1}, {"command", "connect-server"}, {"ok", false}, {"changed", false}, {"host", nullptr},
        {"token", "none"}, {"step", "lock"}, {"already_connected", false}, {"error", held}}},
      {"status takes no lock", {"status", "--json"}, 0, nullptr},
  };
  support::Fd lock = holdLock();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildResult r = run(c.args);
    EXPECT_EQ(r.exitStatus, c.exitStatus) << r.err;
    json got = result(r);
    if (!c.want.is_null()) {
      EXPECT_EQ(got, c.want);
      EXPECT_TRUE(whm_->calls().empty());
    }
    EXPECT_TRUE(platform.records().empty());
    EXPECT_EQ(whm_->tokens().size(), 1u);
  }
  // The lock ends with its holder; the file it leaves does not hold it.
  lock.reset();
  ChildResult after = run({"disconnect-server"});
  EXPECT_EQ(after.exitStatus, 0) << after.err;
  EXPECT_EQ(after.out, kRevokedText);
  EXPECT_TRUE(whm_->tokens().empty());
}

// A disconnect-server while a connection delivers its token: without the
// lock it revoked the new token, and the connection then reported it
// delivered. It waits for the connection instead, then revokes what it made.
// The delivery is held 5 seconds; the connection, once its lock is free, has
// 2 seconds to end.
TEST_F(Tokens, DisconnectDuringADeliveryWaitsForTheConnectionToEnd) {
  FakePlatform platform(kTokensKey, platformOptions({"--delay", "delivery:5"}));
  std::future<ChildResult> connecting = connectMeanwhile(platform);
  awaitToken();
  ChildResult disconnected = run({"disconnect-server", "--json"});
  ASSERT_EQ(connecting.wait_for(std::chrono::seconds(2)), std::future_status::ready)
      << "disconnect-server ended while the connection was still delivering";
  ChildResult connected = shown(connecting.get());

  EXPECT_EQ(connected.exitStatus, 0) << connected.err;
  EXPECT_EQ(result(connected)["token"], "delivered");
  EXPECT_EQ(disconnected.exitStatus, 0) << disconnected.err;
  EXPECT_EQ(result(disconnected)["changed"], true);
  EXPECT_EQ(whm_->calls(), (std::vector<std::string>{
                               "--output jsonpretty gethostname",
                               "--output jsonpretty api_token_create token_name Tavrell acl=list-accts acl=create-user",
                               "--output jsonpretty api_token_list",
                               "--output jsonpretty api_token_revoke token_name Tavrell",
                               "--output jsonpretty api_token_list"}));
  EXPECT_TRUE(whm_->tokens().empty());
}

// Two disconnect-server runs at once, each slow to list: without the lock
// both found the token and the second revocation failed.
TEST_F(Tokens, TwoDisconnectsAtOnceBothEndWithTheTokenGone) {
  leaveToken("Tavrell", {"list-accts"});
  std::vector<std::string> argv = {testing_support::BinaryPath(), "disconnect-server", "--json"};
  std::vector<std::string> env = testing_support::ProgramEnv(*whm_, kTokensHost);
  env.push_back("FAKE_WHM_SLEEP=api_token_list:1");
  std::future<ChildResult> other =
      std::async(std::launch::async, [argv, env] { return testing_support::RunChild(argv, env); });
  ChildResult first = shown(testing_support::RunChild(argv, env));
  ChildResult second = shown(other.get());

  EXPECT_EQ(first.exitStatus, 0) << first.err;
  EXPECT_EQ(second.exitStatus, 0) << second.err;
  std::vector<std::string> texts = {first.err, second.err};
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{kNothingText, kRevokedText}));
  EXPECT_EQ(result(first)["changed"] != result(second)["changed"], true);
  EXPECT_EQ(result(first)["token_exists"], false);
  EXPECT_EQ(result(second)["token_exists"], false);
  EXPECT_TRUE(whm_->tokens().empty());
}

// What WHM lists after the revocation is what disconnect-server reports.
TEST_F(Tokens, DisconnectReportsWhatWhmListsAfterTheRevocation) {
  const std::string kept =
      "WHM answered that it revoked the WHM API token \"Tavrell\", but still lists it: the Tavrell platform may still "
      "have access to this server's WHM";
  struct Case {
    std::string name;
    std::string env;
    int exitStatus;
    std::string out;  // the text, on standard error under --json
    json want;        // after "schema", "command"
    size_t tokensLeft;
  };
  const std::vector<Case> cases = {
      {"revoked", "FAKE_WHM_REVOKE=", 0, kRevokedText,
       {{"ok", true}, {"changed", true}, {"host", nullptr}, {"token_exists", false}}, 0},
      {"WHM answers success but keeps the token", "FAKE_WHM_REVOKE=keeps", 1, "",
       {{"ok", false}, {"changed", false}, {"host", nullptr}, {"token_exists", true}, {"error", kept}}, 1},
      {"another run revoked it first: WHM says it does not exist", "FAKE_WHM_REVOKE=gone", 0, kNothingText,
       {{"ok", true}, {"changed", false}, {"host", nullptr}, {"token_exists", false}}, 0},
      {"the revocation fails", "FAKE_WHM_FAIL=api_token_revoke", 1, "",
       {{"ok", false}, {"changed", false}, {"host", nullptr}, {"token_exists", true},
        {"error", "revoke api token: injected failure"}},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int runs = 0; runs < 2; ++runs) {  // run after run, the same
      freshWhm();
      leaveToken("Tavrell", {"list-accts"});
      ChildResult r = run({"disconnect-server", "--json"}, {c.env});
      EXPECT_EQ(r.exitStatus, c.exitStatus) << r.err;
      json want = {{"schema", 1}, {"command", "disconnect-server"}};
      want.update(c.want);
      json got = result(r);
      EXPECT_EQ(got, want);
      EXPECT_EQ(got.dump(), want.dump()) << "member order";
      EXPECT_EQ(r.err.substr(0, c.out.size()), c.out);
      EXPECT_EQ(whm_->tokens().size(), c.tokensLeft);
      EXPECT_EQ(whm_->calls(), (std::vector<std::string>{"--output jsonpretty api_token_list",
                                                         "--output jsonpretty api_token_revoke token_name Tavrell",
                                                         "--output jsonpretty api_token_list"}));
    }
  }
}

// A time outside the years 1 to 9999 has no RFC 3339 form: the line shows
// the number WHM gave, the JSON null.
TEST_F(Tokens, StatusShowsATimeWithoutADateAsTheNumberWhmGave) {
  leaveToken("Tavrell", {"list-accts"});
  const std::string outside = " (Unix time outside the years 1 to 9999)";
  struct Case {
    std::string name;
    std::string seconds;
    std::string text;
    json date;
  };
  const std::vector<Case> cases = {
      {"the largest", "9223372036854775807", "9223372036854775807" + outside, nullptr},
      {"the smallest", "-9223372036854775808", "-9223372036854775808" + outside, nullptr},
      {"year 10000", "253402300800", "253402300800" + outside, nullptr},
      {"the last second of 9999", "253402300799", "9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> env = {"FAKE_WHM_CREATED=" + c.seconds, "FAKE_WHM_EXPIRES=" + c.seconds};
    ChildResult text = run({"status"}, env);
    EXPECT_EQ(text.exitStatus, 0) << text.err;
    EXPECT_NE(text.out.find("\n   created: " + c.text + "\n   expires: " + c.text + "\n"), std::string::npos)
        << text.out;
    ChildResult asJson = run({"status", "--json"}, env);
    EXPECT_EQ(asJson.exitStatus, 0) << asJson.err;
    json token = result(asJson)["token"];
    EXPECT_EQ(token["created"], c.date);
    EXPECT_EQ(token["expires"], c.date);
  }
}

}  // namespace
