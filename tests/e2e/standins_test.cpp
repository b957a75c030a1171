// The local stand-ins behave as the real panel tool and platform would, so
// that tests built on them catch real faults.
#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>

#include "testing/child.hpp"
#include "testing/paths.hpp"
#include "testing/secrets.hpp"
#include "testing/standins.hpp"
#include "testing/temp_dir.hpp"

namespace testing_support {
namespace {

using nlohmann::json;

// ---- fake whmapi1 -------------------------------------------------------------

ChildResult whmapi1(const FakeWhm& whm, const std::vector<std::string>& args,
                    const std::vector<std::string>& env = {}) {
  std::vector<std::string> argv = {whm.program(), "--output", "jsonpretty"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> allEnv = whm.env();
  allEnv.insert(allEnv.end(), env.begin(), env.end());
  return RunChild(argv, allEnv);
}

std::string metadata(const std::string& command, const std::string& reason, int result) {
  return "   \"metadata\" : {\n"
         "      \"command\" : \"" + command + "\",\n"
         "      \"reason\" : \"" + reason + "\",\n"
         "      \"result\" : " + std::to_string(result) + ",\n"
         "      \"version\" : 1\n"
         "   }\n";
}

TEST(FakeWhmapi1, AnswersWithThePanelsPrettyEnvelopes) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string want;
  };
  const Case cases[] = {
      {"host name", {"gethostname"}, {"FAKE_WHM_HOSTNAME=cp.example.test"},
       "{\n   \"data\" : {\n      \"hostname\" : \"cp.example.test\"\n   },\n" +
           metadata("gethostname", "OK", 1) + "}\n"},
      {"default host name", {"gethostname"}, {},
       "{\n   \"data\" : {\n      \"hostname\" : \"server.example.test\"\n   },\n" +
           metadata("gethostname", "OK", 1) + "}\n"},
      {"revoking a missing token", {"api_token_revoke", "token_name", "Tavrell"}, {},
       "{\n" + metadata("api_token_revoke", "The API token \xE2\x80\x9CTavrell\xE2\x80\x9D does not exist.", 0) +
           "}\n"},
      {"injected failure", {"gethostname"}, {"FAKE_WHM_FAIL=gethostname"},
       "{\n" + metadata("gethostname", "injected failure", 0) + "}\n"},
  };
  for (const Case& c : cases) {
    FakeWhm whm;
    ChildResult r = whmapi1(whm, c.args, c.env);
    EXPECT_EQ(r.exitStatus, 0) << c.name;
    EXPECT_EQ(r.out, c.want) << c.name;
  }
}

TEST(FakeWhmapi1, KeepsTokensAcrossCalls) {
  FakeWhm whm;
  ChildResult created = whmapi1(whm, {"api_token_create", "token_name", "Tavrell", "acl=list-accts", "acl=a b=c", "acl="});
  ASSERT_EQ(created.exitStatus, 0);
  json envelope = json::parse(created.out);
  EXPECT_EQ(envelope["metadata"]["result"], 1);
  EXPECT_EQ(envelope["data"]["name"], "Tavrell");
  std::string token = envelope["data"]["token"];
  EXPECT_TRUE(std::regex_match(token, std::regex("[A-Z0-9]{32}"))) << "token shape";
  EXPECT_EQ(whm.tokens(), (std::map<std::string, std::string>{{"Tavrell", token}}));
  EXPECT_EQ(whm.acls("Tavrell"), (std::vector<std::string>{"list-accts", "a b=c", ""}));

  ChildResult duplicate = whmapi1(whm, {"api_token_create", "token_name", "Tavrell"});
  EXPECT_EQ(json::parse(duplicate.out)["metadata"]["result"], 0);
  EXPECT_EQ(json::parse(duplicate.out)["metadata"]["reason"],
            "A token with the name \xE2\x80\x9CTavrell\xE2\x80\x9D already exists.");
  EXPECT_EQ(whm.tokens().at("Tavrell"), token) << "a refused duplicate leaves the token alone";

  ChildResult revoked = whmapi1(whm, {"api_token_revoke", "token_name", "Tavrell"});
  EXPECT_EQ(json::parse(revoked.out)["metadata"]["result"], 1);
  EXPECT_TRUE(whm.tokens().empty());

  ChildResult again = whmapi1(whm, {"api_token_create", "token_name", "Tavrell"});
  std::string second = json::parse(again.out)["data"]["token"];
  EXPECT_NE(second, token);
  EXPECT_EQ(whm.issued(), (std::vector<std::string>{token, second}));
  EXPECT_EQ(whm.calls(), (std::vector<std::string>{
                             "--output jsonpretty api_token_create token_name Tavrell acl=list-accts acl=a b=c acl=",
                             "--output jsonpretty api_token_create token_name Tavrell",
                             "--output jsonpretty api_token_revoke token_name Tavrell",
                             "--output jsonpretty api_token_create token_name Tavrell",
                         }));
}

TEST(FakeWhmapi1, FailsLoudlyWhenToldOrMisused) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;  // after the program
    std::vector<std::string> env;
    int wantStatus;
  };
  const Case cases[] = {
      {"injected exit", {"--output", "jsonpretty", "api_token_create", "token_name", "T"},
       {"FAKE_WHM_EXIT=api_token_create:3"}, 3},
      {"exit for another function", {"--output", "jsonpretty", "gethostname"}, {"FAKE_WHM_EXIT=api_token_revoke:3"}, 0},
      {"no state directory", {"--output", "jsonpretty", "gethostname"}, {"FAKE_WHM_STATE"}, 2},
      {"no output format", {"gethostname"}, {}, 2},
      {"unknown function", {"--output", "jsonpretty", "listaccts"}, {}, 2},
      {"stray argument", {"--output", "jsonpretty", "api_token_create", "token_name", "T", "x"}, {}, 2},
  };
  for (const Case& c : cases) {
    FakeWhm whm;
    std::vector<std::string> argv = {whm.program()};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    std::vector<std::string> env = whm.env();
    env.insert(env.end(), c.env.begin(), c.env.end());
    ChildResult r = RunChild(argv, env);
    EXPECT_EQ(r.exitStatus, c.wantStatus) << c.name;
    if (c.wantStatus != 0) {
      EXPECT_EQ(r.out, "") << c.name;
      EXPECT_TRUE(whm.tokens().empty()) << c.name;
    }
    if (c.wantStatus == 2) {
      EXPECT_NE(r.err, "") << c.name;
    }
  }
}

TEST(FakeWhmapi1, ReportsInheritanceAndSignalsCaller) {
  FakeWhm whm;
  std::vector<std::string> env = whm.env();
  env.push_back("FAKE_WHM_SIGNAL=gethostname:15");
  // The caller, a shell, keeps a descriptor open for the tool and says which
  // signal it got once the tool has answered.
  ChildResult r = RunChild({"/bin/sh", "-c", "exec 7</dev/null; trap 'echo got TERM' TERM; \"$@\"; echo done", "sh",
                            whm.program(), "--output", "jsonpretty", "gethostname"},
                           env);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find("\"hostname\""), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.size() > 14 && r.out.substr(r.out.size() - 14) == "got TERM\ndone\n") << r.out;
  std::vector<std::string> processes = whm.processes();
  ASSERT_EQ(processes.size(), 1u);
  EXPECT_TRUE(std::regex_match(processes[0],
                               std::regex(R"(gethostname fds=([0-9]+,)*7(,[0-9]+)* core=\S+ )"
                                          R"(sigpipe=(default|ignored) group=caller's)")))
      << processes[0];
  EXPECT_GT(whm.callerPid(), 0);
}

// ---- fake platform --------------------------------------------------------------

const std::string kKey = "tvr-key-Sup3rSecret";

httplib::Headers jsonHeaders(const std::string& key = kKey) {
  return {{"Authorization", "Bearer " + key}, {"Accept", "application/json"}};
}

std::unique_ptr<httplib::SSLClient> client(const FakePlatform& platform) {
  auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", platform.port());
  c->set_ca_cert_path((CertsDir() + "/ca.pem").c_str());
  c->enable_server_certificate_verification(true);
  c->set_connection_timeout(10);
  c->set_read_timeout(10);
  return c;
}

std::string percentEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

const std::string kChallengeBody = R"({"address":"https://h.test:2087","allowUnsecureConnection":false,"product":"cpanel"})";

TEST(FakePlatform, RecordsTheHandshakeWithoutSecrets) {
  FakePlatform platform(kKey);
  auto c = client(platform);
  auto challenge = c->Post("/api/v1/si/servers/challenge", jsonHeaders(), kChallengeBody, "application/json");
  ASSERT_TRUE(challenge) << httplib::to_string(challenge.error());
  ASSERT_EQ(challenge->status, 200);
  json data = json::parse(challenge->body)["data"];
  std::string code = data["challenge"];
  EXPECT_NE(code.find_first_of("+"), std::string::npos);
  EXPECT_NE(code.find_first_of("/"), std::string::npos);
  EXPECT_NE(code.find_first_of("="), std::string::npos);
  EXPECT_EQ(data["scope"], json({"list-accts", "create-user", "use-api"}));
  std::string callback = data["callback_url"];
  std::string prefix = "https://127.0.0.1:" + std::to_string(platform.port());
  ASSERT_EQ(callback, prefix + "/api/v1/si/servers/callback?session=s1");

  const std::string token = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
  json delivery = {{"api_key", "root:" + token}, {"api_key_id", "Tavrell"}, {"scope", data["scope"]}};
  auto delivered = c->Post(callback.substr(prefix.size()) + "&code=" + percentEncode(code), jsonHeaders(),
                           delivery.dump(), "application/json");
  ASSERT_TRUE(delivered);
  EXPECT_EQ(delivered->status, 200);
  EXPECT_EQ(delivered->body, "{}");

  std::vector<json> records = platform.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["endpoint"], "challenge");
  EXPECT_EQ(records[0]["method"], "POST");
  EXPECT_EQ(records[0]["authorization_ok"], true);
  EXPECT_EQ(records[0]["body"], json::parse(kChallengeBody));
  EXPECT_EQ(records[0]["status"], 200);
  EXPECT_EQ(records[1]["endpoint"], "delivery");
  EXPECT_EQ(records[1]["code_ok"], true);
  EXPECT_EQ(records[1]["query"], json({{"code", {"*** REDACTED ***"}}, {"session", {"s1"}}}));
  EXPECT_EQ(records[1]["body"]["api_key"], "*** REDACTED ***");
  EXPECT_EQ(records[1]["body"]["api_key_id"], "Tavrell");
  EXPECT_EQ(records[1]["api_key_sha256"], Sha256Hex("root:" + token));
  testing_support::ExpectNoSecrets({platform.recordText()}, {kKey, token, code, percentEncode(code)});
}

TEST(FakePlatform, RefusesWhatThePlatformWould) {
  FakePlatform platform(kKey, {"--challenge", "a+b/c="});
  const std::string deliveryBody = R"({"api_key":"root:T","api_key_id":"Tavrell","scope":null})";
  const std::string callback = "/api/v1/si/servers/callback?session=s1&code=";
  struct Case {
    const char* name;
    std::string method;
    std::string path;
    httplib::Headers headers;
    std::string contentType;
    std::string body;
    int wantStatus;
  };
  const Case cases[] = {
      {"wrong bearer", "POST", "/api/v1/si/servers/challenge", jsonHeaders("other"), "application/json",
       kChallengeBody, 401},
      {"no authorization", "POST", "/api/v1/si/servers/challenge", {{"Accept", "application/json"}},
       "application/json", kChallengeBody, 401},
      {"wrong content type", "POST", "/api/v1/si/servers/challenge", jsonHeaders(), "text/plain", kChallengeBody, 415},
      {"no accept", "POST", "/api/v1/si/servers/challenge", {{"Authorization", "Bearer " + kKey}},
       "application/json", kChallengeBody, 406},
      {"challenge body without product", "POST", "/api/v1/si/servers/challenge", jsonHeaders(), "application/json",
       R"({"address":"https://h:2087","allowUnsecureConnection":false})", 400},
      {"wrong method", "PUT", "/api/v1/si/servers/challenge", jsonHeaders(), "application/json", kChallengeBody, 405},
      {"unknown path", "POST", "/api/v1/si/servers", jsonHeaders(), "application/json", kChallengeBody, 404},
      {"challenge with a server id", "POST", "/api/v1/si/servers/challenge/guid-1", jsonHeaders(),
       "application/json", kChallengeBody, 200},
      {"code encoded", "POST", callback + "a%2Bb%2Fc%3D", jsonHeaders(), "application/json", deliveryBody, 200},
      {"code not encoded: + reads as a space", "POST", callback + "a+b/c=", jsonHeaders(), "application/json",
       deliveryBody, 403},
      {"no code", "POST", "/api/v1/si/servers/callback?session=s1", jsonHeaders(), "application/json", deliveryBody,
       403},
      {"delivery with wrong bearer", "POST", callback + "a%2Bb%2Fc%3D", jsonHeaders("x"), "application/json",
       deliveryBody, 401},
      {"delivery without key name", "POST", callback + "a%2Bb%2Fc%3D", jsonHeaders(), "application/json",
       R"({"api_key":"root:T","scope":[]})", 400},
      {"delivery without scope", "POST", callback + "a%2Bb%2Fc%3D", jsonHeaders(), "application/json",
       R"({"api_key":"root:T","api_key_id":"Tavrell"})", 400},
      {"delivery with a scope of numbers", "POST", callback + "a%2Bb%2Fc%3D", jsonHeaders(), "application/json",
       R"({"api_key":"root:T","api_key_id":"Tavrell","scope":[1]})", 400},
  };
  auto c = client(platform);
  for (const Case& k : cases) {
    httplib::Result r = k.method == "PUT" ? c->Put(k.path, k.headers, k.body, k.contentType.c_str())
                                          : c->Post(k.path, k.headers, k.body, k.contentType.c_str());
    ASSERT_TRUE(r) << k.name;
    EXPECT_EQ(r->status, k.wantStatus) << k.name;
  }
  std::vector<json> records = platform.records();
  ASSERT_EQ(records.size(), std::size(cases));
  EXPECT_EQ(records[0]["authorization_ok"], false);
  EXPECT_EQ(records[7]["endpoint"], "challenge");
  EXPECT_EQ(records[7]["path"], "/api/v1/si/servers/challenge/guid-1");
  EXPECT_EQ(records[9]["code_ok"], false);
  EXPECT_EQ(platform.recordText().find("root:T"), std::string::npos);
}

TEST(FakePlatform, OptionsShapeTheAnswers) {
  TempDir dir;
  const std::string refusal = R"({"type":"validation-error","errors":[{"path":"address","type":"timeout"}]})";
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string path;  // after the base path
    std::string body;
    int wantStatus;
    std::string wantBody;  // exact, or empty to skip
    json wantScope;        // when status is 200 on the challenge
  };
  const Case cases[] = {
      {"refused challenge", {"--refuse-challenge", dir.write("refusal.json", refusal)}, "si/servers/challenge",
       kChallengeBody, 400, refusal, nullptr},
      {"failed delivery", {"--fail-delivery", "502", "--challenge", "c"}, "si/servers/callback?code=c",
       R"({"api_key":"root:T","api_key_id":"Tavrell","scope":["x"]})", 502, "delivery refused", nullptr},
      {"chosen scope", {"--scope", "a,b"}, "si/servers/challenge", kChallengeBody, 200, "", json({"a", "b"})},
      {"no scope", {"--no-scope"}, "si/servers/challenge", kChallengeBody, 200, "", nullptr},
  };
  for (const Case& k : cases) {
    FakePlatform platform(kKey, k.options);
    auto r = client(platform)->Post("/api/v1/" + k.path, jsonHeaders(), k.body, "application/json");
    ASSERT_TRUE(r) << k.name;
    EXPECT_EQ(r->status, k.wantStatus) << k.name;
    if (!k.wantBody.empty()) {
      EXPECT_EQ(r->body, k.wantBody) << k.name;
    }
    if (k.wantStatus == 200) {
      json data = json::parse(r->body)["data"];
      EXPECT_EQ(data.contains("scope"), !k.wantScope.is_null()) << k.name;
      if (!k.wantScope.is_null()) {
        EXPECT_EQ(data["scope"], k.wantScope) << k.name;
      }
    }
    ASSERT_EQ(platform.records().size(), 1u) << k.name;
    EXPECT_EQ(platform.records()[0]["status"], k.wantStatus) << k.name;
  }
}

TEST(FakePlatform, BaseUrlPointsAtTheApi) {
  FakePlatform platform(kKey);
  EXPECT_EQ(platform.baseUrl(), "https://127.0.0.1:" + std::to_string(platform.port()) + "/api/v1/");
}

}  // namespace
}  // namespace testing_support
