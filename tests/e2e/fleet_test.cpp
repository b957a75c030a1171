// What automation reads of a run: the --json result of every outcome
// (compared whole), status and disconnect-server against the stand-in's
// token store, the explanation of a token left from an earlier connection,
// the --timeout deadline in each phase, and the --debug trace. Every case
// looks for the secrets in everything shown.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
using testing_support::TempDir;

const std::string kFleetKey = "tvr-fleet-key-P2x&8<q>";
const std::string kFleetChallenge = "chal+/= lenge-FL33T";
const std::string kFleetHost = "server.example.test";
const std::string kSuccessLine = "Server '" + kFleetHost + "' successfully added to the tavrell.\n";

class Fleet : public testing_support::ProgramTest {
 protected:
  Fleet() : ProgramTest({kFleetKey, kFleetChallenge, kFleetHost, {"FL33T"}}) {}

  // The JSON result: exactly one line on standard output.
  static json result(const ChildResult& r) {
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    EXPECT_TRUE(!r.out.empty() && r.out.back() == '\n') << r.out;
    return json::parse(r.out);
  }
};

std::string connectJson(const std::string& rest) {
  return R"({"schema":1,"command":"connect-server",)" + rest + "}";
}

TEST_F(Fleet, ConnectJsonTellsEveryOutcomeApart) {
  const std::string refusalBody =
      R"({"type":"validation-error","errors":[{"path":"address","type":"depthZeroSelfSignedCert","message":"self signed"},)"
      R"({"path":"product","type":"url","message":"bad product"}]})";
  const std::string knownBody =
      R"({"type":"validation-error","errors":[{"path":"address","type":"newServer","message":"already added"}]})";
  std::string refusalFile = dir_.write("refusal.json", refusalBody);
  std::string knownFile = dir_.write("known.json", knownBody);
  struct Case {
    std::string name;
    std::vector<std::string> platform;
    std::vector<std::string> env;
    int exitStatus;
    std::string json;  // with "<ERR>" for the error text, filled from the fatal line
    size_t tokensLeft;
  };
  const std::vector<Case> cases = {
      {"connected", {}, {}, 0,
       connectJson(R"("ok":true,"changed":true,"host":"server.example.test","token":"delivered","already_connected":false)"),
       1},
      {"host name fails", {}, {"FAKE_WHM_FAIL=gethostname"}, 1,
       connectJson(R"("ok":false,"changed":false,"host":null,"token":"none","step":"hostname","already_connected":false,)"
                   R"("error":"get hostname: injected failure")"),
       0},
      {"challenge refused", {"--refuse-challenge", refusalFile}, {}, 1,
       connectJson(R"("ok":false,"changed":false,"host":"server.example.test","token":"none","step":"challenge",)"
                   R"("http_status":400,"problems":[{"path":"address","code":"depthZeroSelfSignedCert","message":"self signed"},)"
                   R"({"path":"product","code":"url","message":"bad product"}],"already_connected":false,"error":"<ERR>")"),
       0},
      {"already connected", {"--refuse-challenge", knownFile}, {}, 1,
       connectJson(R"("ok":false,"changed":false,"host":"server.example.test","token":"none","step":"challenge",)"
                   R"("http_status":400,"problems":[{"path":"address","code":"newServer","message":"already added"}],)"
                   R"("already_connected":true,"error":"<ERR>")"),
       0},
      {"token creation fails", {}, {"FAKE_WHM_FAIL=api_token_create"}, 1,
       connectJson(R"("ok":false,"changed":false,"host":"server.example.test","token":"none","step":"token",)"
                   R"("already_connected":false,"error":"create api token: injected failure")"),
       0},
      {"delivery refused, token revoked", {"--fail-delivery", "500"}, {}, 1,
       connectJson(R"("ok":false,"changed":false,"host":"server.example.test","token":"revoked","step":"delivery",)"
                   R"("http_status":500,"problems":[],"already_connected":false,"error":"<ERR>")"),
       0},
      {"delivery refused, revocation fails", {"--fail-delivery", "403"}, {"FAKE_WHM_FAIL=api_token_revoke"}, 1,
       connectJson(R"("ok":false,"changed":true,"host":"server.example.test","token":"left","step":"delivery",)"
                   R"("http_status":403,"problems":[],"already_connected":false,"error":"<ERR>")"),
       1},
      {"delivery refused, WHM still lists the token it says it revoked", {"--fail-delivery", "500"},
       {"FAKE_WHM_REVOKE=keeps"}, 1,
       connectJson(R"("ok":false,"changed":true,"host":"server.example.test","token":"left","step":"delivery",)"
                   R"("http_status":500,"problems":[],"already_connected":false,"error":"<ERR>")"),
       1},
      {"delivery refused, the token is another run's by now", {"--fail-delivery", "500"},
       {"FAKE_WHM_CREATED=1765000000"}, 1,
       connectJson(R"("ok":false,"changed":true,"host":"server.example.test","token":"left","step":"delivery",)"
                   R"("http_status":500,"problems":[],"already_connected":false,"error":"<ERR>")"),
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshWhm();
    FakePlatform platform(kFleetKey, platformOptions(c.platform));
    ChildResult r = connect(platform, {"--json"}, c.env);
    EXPECT_EQ(r.exitStatus, c.exitStatus) << r.err;
    json got = result(r);
    json want = json::parse(c.json);
    if (want.contains("error") && want["error"] == "<ERR>") {
      // The error is the fatal line's message, whatever it says.
      std::string fatal = LogFields(r.err.substr(r.err.rfind("time=")));
      ASSERT_EQ(fatal.rfind("fatal: ", 0), 0u) << r.err;
      want["error"] = fatal.substr(7, fatal.size() - 8);
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(got.dump(), want.dump()) << "member order";
    EXPECT_EQ(whm_->tokens().size(), c.tokensLeft);
    if (c.exitStatus == 0) {
      EXPECT_EQ(r.err, kSuccessLine);
    }
  }
}

// The clean-up after a refused delivery revokes only the token the run
// made, and believes WHM's list over its word on the revocation.
TEST_F(Fleet, TheCleanUpTrustsOnlyWhatWhmLists) {
  const std::string refused = "Tavrell API request failed: [POST https://127.0.0.1:PORT/api/v1/si/servers/"
                              "callback?code=*** REDACTED ***&session=s1] => 500: delivery refused";
  struct Case {
    std::string name;
    std::vector<std::string> env;
    std::string log;  // PORT for the platform's port
    std::vector<std::string> functions;
  };
  const std::vector<Case> cases = {
      {"another run's token of the same name is left alone", {"FAKE_WHM_CREATED=1765000000"},
       "The WHM API token \"Tavrell\" on this server was made 2025-12-06T05:46:40Z, not by this run (NOW): it was "
       "left alone.\n" + FatalFields(refused),
       {"gethostname", "api_token_create", "api_token_list"}},
      {"a revocation that leaves the token says so", {"FAKE_WHM_REVOKE=keeps"},
       FatalFields(refused + "\nrevoke api token: WHM still lists the token \"Tavrell\" after its revocation"),
       {"gethostname", "api_token_create", "api_token_list", "api_token_revoke", "api_token_list"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshWhm();
    FakePlatform platform(kFleetKey, platformOptions({"--fail-delivery", "500"}));
    ChildResult r = connect(platform, {}, c.env);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "");
    std::string want = c.log;
    want.replace(want.find("PORT"), 4, std::to_string(platform.port()));
    if (size_t now = want.find("NOW"); now != std::string::npos) {
      // The time the stand-in gave the token it made.
      std::string made = LogFields(r.err).substr(now, 20);
      want.replace(now, 3, made);
    }
    EXPECT_EQ(LogFields(r.err), want);
    EXPECT_EQ(whm_->functions(), c.functions);
    EXPECT_EQ(whm_->tokens().size(), 1u);
  }
}

// A deadline that cuts the creation short leaves nobody knowing whether the
// token exists; when its revocation fails too, the result must not say
// there is none.
TEST_F(Fleet, ATokenThatMayExistAfterTheDeadlineIsNotReportedAsNone) {
  FakePlatform platform(kFleetKey, platformOptions());
  ChildResult r = connect(platform, {"--json", "--timeout", "1s"},
                          {"FAKE_WHM_SLEEP=api_token_create:30", "FAKE_WHM_FAIL=api_token_revoke"});
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  json got = result(r);
  EXPECT_EQ(got["token"], "left");
  EXPECT_EQ(got["changed"], true);
  EXPECT_EQ(got["step"], "token");
  EXPECT_EQ(got["error"], "deadline of --timeout 1s passed: create api token: signal: killed\n"
                          "revoke api token: injected failure");
  EXPECT_EQ(whm_->tokens().size(), 1u);
}

TEST_F(Fleet, UsageErrorsUnderJsonKeepStandardOutputForTheResult) {
  ChildResult r = run({"connect-server", "--json", "--timeout", "soon"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(result(r), json::parse(connectJson(R"("ok":false,"changed":false,"host":null,"token":"none",)"
                                               R"("already_connected":false,)"
                                               R"("error":"invalid value \"soon\" for flag -timeout: parse error")")));
  EXPECT_EQ(r.err.rfind("Incorrect Usage: invalid value \"soon\" for flag -timeout: parse error\n\nNAME:\n", 0), 0u)
      << r.err;
  EXPECT_TRUE(whm_->calls().empty());
}

TEST_F(Fleet, NoKeyIsTheKeyStep) {
  ChildResult r = run({"connect-server", "--json"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(result(r), json::parse(connectJson(R"("ok":false,"changed":false,"host":null,"token":"none","step":"key",)"
                                               R"("already_connected":false,"error":"api-key-file should be specified")")));
  EXPECT_EQ(LogFields(r.err), FatalFields("api-key-file should be specified"));
}

TEST_F(Fleet, ALeftTokenExplainsItselfAndDisconnectLetsTheServerConnectAgain) {
  FakePlatform platform(kFleetKey, platformOptions());
  ChildResult first = connect(platform);
  ASSERT_EQ(first.exitStatus, 0) << first.err;

  ChildResult again = connect(platform, {}, {"FAKE_WHM_CREATED=1765000000"});
  EXPECT_EQ(again.exitStatus, 1);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(LogFields(again.err),
            "A WHM API token named \"Tavrell\" already exists on this server, made 2025-12-06T05:46:40Z.\n"
            "It is left from an earlier connection to the Tavrell platform.\n"
            "\"tavrell-cpanel-plugin disconnect-server\" removes it; then the server can be connected again.\n" +
                FatalFields("create api token: A token with the name \xE2\x80\x9CTavrell\xE2\x80\x9D already exists."));

  ChildResult gone = run({"disconnect-server", "--json"});
  EXPECT_EQ(gone.exitStatus, 0) << gone.err;
  EXPECT_EQ(result(gone), json::parse(R"({"schema":1,"command":"disconnect-server","ok":true,"changed":true,)"
                                      R"("host":null,"token_exists":false})"));
  EXPECT_EQ(gone.err,
            "Revoked the WHM API token \"Tavrell\": the Tavrell platform no longer has access to this server's WHM.\n"
            "Remove the server on the Tavrell platform too.\n");
  EXPECT_TRUE(whm_->tokens().empty());

  ChildResult nothing = run({"disconnect-server"});
  EXPECT_EQ(nothing.exitStatus, 0);
  EXPECT_EQ(nothing.out, "No WHM API token named \"Tavrell\" exists on this server: nothing to revoke.\n");
  EXPECT_EQ(nothing.err, "");

  ChildResult reconnected = connect(platform);
  EXPECT_EQ(reconnected.exitStatus, 0) << reconnected.err;
  EXPECT_EQ(reconnected.out, kSuccessLine);
  EXPECT_EQ(whm_->tokens().size(), 1u);
}

TEST_F(Fleet, StatusReadsBothShapesOfWhmsAnswer) {
  leaveToken("Tavrell", {"list-accts", "create-user"});
  leaveToken("backup", {"all"});
  const std::string statusText =
      "The WHM API token \"Tavrell\" exists on this server: it gives the Tavrell platform access to its WHM.\n"
      "   created: 2025-12-06T05:46:40Z\n"
      "   expires: EXPIRES\n"
      "   rights:  list-accts, create-user\n"
      "This is the server's side: whether the platform lists the server is shown on the platform.\n";
  struct Case {
    std::string name;
    std::vector<std::string> env;
    std::string expires;  // as the text shows it
    json expiresJson;
  };
  const std::vector<Case> cases = {
      {"acls as a list", {"FAKE_WHM_LIST=list"}, "never", nullptr},
      {"acls as an object", {"FAKE_WHM_LIST=object"}, "never", nullptr},
      {"with an expiry", {"FAKE_WHM_EXPIRES=1798761600"}, "2027-01-01T00:00:00Z", "2027-01-01T00:00:00Z"},
      {"expiry 0 is none", {"FAKE_WHM_EXPIRES=0"}, "never", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> env = c.env;
    env.push_back("FAKE_WHM_CREATED=1765000000");
    ChildResult text = run({"status"}, env);
    EXPECT_EQ(text.exitStatus, 0) << text.err;
    std::string want = statusText;
    want.replace(want.find("EXPIRES"), 7, c.expires);
    EXPECT_EQ(text.out, want);
    EXPECT_EQ(text.err, "");

    ChildResult asJson = run({"status", "--json"}, env);
    EXPECT_EQ(asJson.exitStatus, 0);
    json token = {{"name", "Tavrell"}, {"created", "2025-12-06T05:46:40Z"}, {"expires", c.expiresJson},
                  {"rights", {"list-accts", "create-user"}}};
    EXPECT_EQ(result(asJson), (json{{"schema", 1}, {"command", "status"}, {"ok", true}, {"changed", false},
                                    {"host", nullptr}, {"token_exists", true}, {"token", token}}));
    EXPECT_EQ(asJson.err, want);
  }
}

TEST_F(Fleet, StatusTellsNoTokenFromCouldNotAsk) {
  ChildResult none = run({"status"});
  EXPECT_EQ(none.exitStatus, 4);
  EXPECT_EQ(none.out, "No WHM API token named \"Tavrell\" exists on this server: "
                      "the Tavrell platform has no access to its WHM.\n");
  ChildResult noneJson = run({"status", "--json"});
  EXPECT_EQ(noneJson.exitStatus, 4);
  EXPECT_EQ(result(noneJson), json::parse(R"({"schema":1,"command":"status","ok":true,"changed":false,"host":null,)"
                                          R"("token_exists":false})"));

  leaveToken("Tavrell", {"list-accts"});
  ChildResult broken = run({"status", "--json"}, {"FAKE_WHM_LIST=broken"});
  EXPECT_EQ(broken.exitStatus, 1);
  const std::string error =
      "failed to decode JSON output to \"token list envelope\": expected an object at data.tokens, found an array";
  EXPECT_EQ(result(broken), (json{{"schema", 1}, {"command", "status"}, {"ok", false}, {"changed", false},
                                  {"host", nullptr}, {"error", error}}));
  EXPECT_EQ(LogFields(broken.err), FatalFields(error));

  ChildResult failed = run({"status"}, {"FAKE_WHM_FAIL=api_token_list"});
  EXPECT_EQ(failed.exitStatus, 1);
  EXPECT_EQ(LogFields(failed.err), FatalFields("list api tokens: injected failure"));
  // One whmapi1 run each.
  EXPECT_EQ(whm_->calls().size(), 4u);
}

// The deadline in each phase: the step under way stops, a token that may
// exist is revoked, and the fatal line names the deadline. Short deadlines
// against stand-ins that would wait half a minute.
TEST_F(Fleet, TimeoutEndsEachPhaseAndLeavesNoToken) {
  struct Case {
    std::string name;
    std::vector<std::string> platform;
    std::vector<std::string> env;
    std::string step;
    std::string token;
    std::string errorStart;
  };
  const std::vector<Case> cases = {
      {"host name", {}, {"FAKE_WHM_SLEEP=gethostname:30"}, "hostname", "none",
       "deadline of --timeout 1s passed: get hostname: signal: killed"},
      {"challenge", {"--delay", "challenge:30"}, {}, "challenge", "none",
       "deadline of --timeout 1s passed: Post \"https://127.0.0.1:"},
      {"token creation", {}, {"FAKE_WHM_SLEEP=api_token_create:30"}, "token", "revoked",
       "deadline of --timeout 1s passed: create api token: signal: killed"},
      {"delivery", {"--delay", "delivery:30"}, {}, "delivery", "revoked",
       "deadline of --timeout 1s passed: Post \"https://127.0.0.1:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshWhm();
    FakePlatform platform(kFleetKey, platformOptions(c.platform));
    ChildResult r = connect(platform, {"--json", "--timeout", "1s"}, c.env);
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    json got = result(r);
    EXPECT_EQ(got["step"], c.step);
    EXPECT_EQ(got["token"], c.token);
    EXPECT_EQ(got["error"].get<std::string>().rfind(c.errorStart, 0), 0u) << got.dump();
    EXPECT_TRUE(whm_->tokens().empty());
    std::string fatal = LogFields(r.err);
    EXPECT_NE(fatal.find("fatal: " + c.errorStart), std::string::npos) << r.err;
  }
}

// A key on standard input that never ends (a pipe whose writer stays):
// the deadline ends the key step too.
TEST_F(Fleet, TimeoutEndsAKeyInputThatNeverEnds) {
  std::string fifo = dir_.file("stdin");
  ChildResult r;
  std::vector<std::string> argv = {"/bin/bash", "-c",
                                   "mkfifo \"$1\" && exec 3<>\"$1\" && exec \"$2\" connect-server --api-key-file - "
                                   "--json --timeout 1s <&3",
                                   "_", fifo, testing_support::BinaryPath()};
  r = shown(testing_support::RunChild(argv, testing_support::ProgramEnv(*whm_, kFleetHost)));
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  json got = result(r);
  EXPECT_EQ(got["step"], "key");
  EXPECT_EQ(got["error"],
            "deadline of --timeout 1s passed: Reading secret from input stream failed: read /dev/stdin: "
            "context deadline exceeded");
  EXPECT_TRUE(whm_->calls().empty());
}

TEST_F(Fleet, DebugTracesEachRunAndCallWithoutSecrets) {
  FakePlatform platform(kFleetKey, platformOptions());
  ChildResult r = connect(platform, {}, {"TVR_DEBUG=1", "HTTPS_PROXY=http://user:pr0xy-pass@127.0.0.1:9",
                                         "NO_PROXY=127.0.0.1"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, kSuccessLine);
  std::string log = LogFields(r.err);
  const std::string port = std::to_string(platform.port());
  for (const std::string& expected :
       {std::string("debug: whmapi1 gethostname: exit status 0, "),
        "debug: Sending POST request to https://127.0.0.1:" + port + "/api/v1/si/servers/challenge with ",
        std::string("debug: trusted authorities: bundle "),
        "debug: POST https://127.0.0.1:" + port + "/api/v1/si/servers/challenge: HTTP/1.1 200, direct, ",
        std::string("debug: whmapi1 api_token_create: exit status 0, "),
        "debug: POST https://127.0.0.1:" + port +
            "/api/v1/si/servers/callback?code=*** REDACTED ***&session=s1: HTTP/1.1 200, direct, "}) {
    EXPECT_NE(log.find(expected), std::string::npos) << expected << "\n" << log;
  }
  EXPECT_EQ(log.find("pr0xy-pass"), std::string::npos);

  ChildResult global = run({"--debug", "status"});
  EXPECT_EQ(global.exitStatus, 0);
  EXPECT_NE(LogFields(global.err).find("debug: whmapi1 api_token_list: exit status 0, "), std::string::npos)
      << global.err;
}

}  // namespace
