// connect-server from end to end: the built program against the stand-ins
// for WHM's tool and the platform. Each case checks both output streams, the
// exit status, what the platform received and what is left in the token
// store, and every case looks for the secrets in everything shown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/format.hpp"
#include "testing/build_settings.hpp"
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
using testing_support::TempDir;

const std::string kApiKey = "tvr-e2e-key-Q7w&9<z>";
// Plus, slash, equals sign and space need escaping in a URL query, where a bare plus reads as a
// space. The S3CRET part has only letters and digits, which percent-encoding leaves alone; the
// fixture gets it separately as a further secret, so a leak can be found in encoded text too.
const std::string kChallenge = "chal+/= lenge-S3CRET";
const std::string kHost = "server.example.test";

class ConnectServer : public testing_support::ProgramTest {
 protected:
  ConnectServer() : ProgramTest({kApiKey, kChallenge, kHost, {"S3CRET"}}) {}
};

using testing_support::FatalFields;

using testing_support::LogFields;

// The order of steps follows from what each one needs: the host name goes into the challenge, the
// challenge's answer names the rights, the token is made with those rights, and the delivery
// carries the token.
TEST_F(ConnectServer, DeliversATokenWithTheGrantedRights) {
  FakePlatform platform(kApiKey, platformOptions());
  ChildResult r = connect(platform);

  EXPECT_EQ(r.out, "Server '" + kHost + "' successfully added to the tavrell.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitStatus, 0);

  auto tokens = whm_->tokens();
  // This must stop the case when the token is missing: indexing the map further down would add an
  // empty entry and hash just "root:".
  ASSERT_EQ(tokens.count("Tavrell"), 1u);
  EXPECT_EQ(whm_->acls("Tavrell"), (std::vector<std::string>{"list-accts", "create-user"}));
  // The whole list is compared, so a successful run is also held to no listing and no revocation.
  EXPECT_EQ(whm_->calls(), (std::vector<std::string>{
                              "--output jsonpretty gethostname",
                              "--output jsonpretty api_token_create token_name Tavrell acl=list-accts acl=create-user"}));

  std::vector<json> records = platform.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["endpoint"], "challenge");
  EXPECT_EQ(records[0]["path"], "/api/v1/si/servers/challenge");
  EXPECT_EQ(records[0]["authorization_ok"], true);
  // The address is built from the host name WHM's tool gave, with https and WHM's port 2087 added.
  EXPECT_EQ(records[0]["body"], json::parse(R"({"address":"https://server.example.test:2087",)"
                                            R"("allowUnsecureConnection":false,"product":"cpanel"})"));
  EXPECT_EQ(records[1]["endpoint"], "delivery");
  EXPECT_EQ(records[1]["authorization_ok"], true);
  EXPECT_EQ(records[1]["code_ok"], true);
  // The record holds a hash of the delivered key, so the expectation is hashed the same way. What
  // was delivered is the user name, a colon and the token's value, not the token alone.
  EXPECT_EQ(records[1]["api_key_sha256"], testing_support::Sha256Hex("root:" + tokens["Tavrell"]));
  EXPECT_EQ(records[1]["body"]["api_key_id"], "Tavrell");
  EXPECT_EQ(records[1]["body"]["scope"], json::parse(R"(["list-accts","create-user"])"));
}

TEST_F(ConnectServer, PassesServerGuidAndUnsecureFlag) {
  FakePlatform platform(kApiKey, platformOptions({"--no-scope"}));
  ChildResult r = connect(platform, {"--allow-unsecure-connection", "--server-guid", "guid-42"});

  EXPECT_EQ(r.exitStatus, 0) << r.err;
  std::vector<json> records = platform.records();
  ASSERT_EQ(records.size(), 2u);
  // The GUID travels as the last part of the path; without the option the path ends at
  // "challenge".
  EXPECT_EQ(records[0]["path"], "/api/v1/si/servers/challenge/guid-42");
  EXPECT_EQ(records[0]["body"]["allowUnsecureConnection"], true);
  // No scope from the platform: a token without rights, and null delivered.
  EXPECT_EQ(whm_->calls().at(1), "--output jsonpretty api_token_create token_name Tavrell");
  EXPECT_TRUE(records[1]["body"]["scope"].is_null());
}

TEST_F(ConnectServer, HostNameFailureSkipsThePlatform) {
  FakePlatform platform(kApiKey, platformOptions());
  // The variable names the one WHM call that is to fail. The host name is asked for first, so
  // nothing may have reached the platform and no token may exist afterwards.
  ChildResult r = connect(platform, {}, {"FAKE_WHM_FAIL=gethostname"});

  EXPECT_EQ(r.out, "");
  EXPECT_EQ(LogFields(r.err), FatalFields("get hostname: injected failure"));
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_TRUE(platform.records().empty());
  EXPECT_TRUE(whm_->tokens().empty());
}

// Guidance, the fatal line, and no token.
TEST_F(ConnectServer, RefusedChallengeGivesGuidanceOnly) {
  // Of the three errors two lead to guidance: the self-signed certificate and the timeout, both
  // under "address". The one under "product" must add nothing. The address in publicIps has spaces
  // around it, and the expected text shows it trimmed, as "203.0.113.7. See".
  std::string body =
      R"({"type":"validation-error","errors":[)"
      R"({"path":"address","type":"depthZeroSelfSignedCert","message":"self signed"},)"
      R"({"path":"product","type":"url","message":"ignored"},)"
      R"({"path":"address","type":"timeout","params":{"publicIps":" 203.0.113.7 "}}]})";
  std::string bodyFile = dir_.write("refusal.json", body);
  FakePlatform platform(kApiKey, platformOptions({"--refuse-challenge", bodyFile}));
  ChildResult r = connect(platform);

  const std::string docsHost(testing_support::build::kDocsHost);
  // The paragraphs stand in the order of the errors in the body. The three escaped bytes are the
  // UTF-8 form of a curly apostrophe. A hex escape takes in as many hex digits as follow, so it
  // ends here only because "t" is not one; before a letter from a to f the literal would have to
  // be split.
  const std::string guidance =
      "This cPanel server has a self-signed certificate configured.\n"
      "It is not secure to use such a cPanel configuration and connect it to Tavrell.\n"
      "You can force the server to connect to Tavrell by specifying the `--allow-unsecure-connection` flag. "
      "But in this case, due to various security issues, access to the server may be compromised, the server "
      "may be vulnerable, and data on the server may be lost or stolen.\n"
      "We recommend setting up a CA-signed certificate, such as Let's Encrypt, to protect your cPanel from "
      "potential security issues. See https://" + docsHost + "/whm/service-configuration/"
      "manage-service-ssl-certificates/\n"
      "Unfortunately, we can\xE2\x80\x99t reach your server because it is not available.\n"
      "Please check your firewall settings and allow the specified port accessible from 203.0.113.7. See "
      "https://" + docsHost + "/knowledge-base/general-systems-administration/"
      "how-to-configure-your-firewall-for-cpanel-services/\n";
  // The guidance is plain text ahead of the log line, and the fatal line repeats the refusal's
  // body whole. baseUrl() ends in a slash, so the path is appended without one.
  EXPECT_EQ(LogFields(r.err), guidance + FatalFields("Tavrell API request failed: [POST " + platform.baseUrl() +
                                                "si/servers/challenge] => 400: " + body));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(whm_->calls(), std::vector<std::string>{"--output jsonpretty gethostname"});
  EXPECT_TRUE(whm_->tokens().empty());
}

// Only the creation fails, so the challenge has already been accepted when the run stops, and no
// delivery may follow.
TEST_F(ConnectServer, TokenCreationFailureRevokesNothing) {
  FakePlatform platform(kApiKey, platformOptions());
  ChildResult r = connect(platform, {}, {"FAKE_WHM_FAIL=api_token_create"});

  EXPECT_EQ(r.out, "");
  EXPECT_EQ(LogFields(r.err), FatalFields("create api token: injected failure"));
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(platform.records().size(), 1u);  // the challenge only
  // No revocation: after the failure only the list of tokens, which finds
  // no token left from an earlier connection to explain.
  EXPECT_EQ(whm_->calls(), (std::vector<std::string>{
                              "--output jsonpretty gethostname",
                              "--output jsonpretty api_token_create token_name Tavrell acl=list-accts acl=create-user",
                              "--output jsonpretty api_token_list"}));
  EXPECT_TRUE(whm_->tokens().empty());
}

TEST_F(ConnectServer, RefusedDeliveryRevokesTheToken) {
  FakePlatform platform(kApiKey, platformOptions({"--fail-delivery", "500"}));
  ChildResult r = connect(platform);

  std::string deliveryUrl = "https://127.0.0.1:" + std::to_string(platform.port()) +
                            "/api/v1/si/servers/callback?code=*** REDACTED ***&session=s1";
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(LogFields(r.err),
            FatalFields("Tavrell API request failed: [POST " + deliveryUrl + "] => 500: delivery refused"));
  EXPECT_EQ(r.exitStatus, 1);
  // The token is looked up before it is revoked (it must still be the one
  // this run made) and after (WHM must no longer list it).
  EXPECT_EQ(whm_->calls(), (std::vector<std::string>{
                              "--output jsonpretty gethostname",
                              "--output jsonpretty api_token_create token_name Tavrell acl=list-accts acl=create-user",
                              "--output jsonpretty api_token_list",
                              "--output jsonpretty api_token_revoke token_name Tavrell",
                              "--output jsonpretty api_token_list"}));
  EXPECT_TRUE(whm_->tokens().empty());
  // Together with the empty store this shows that a token was made and then taken away; an empty
  // store alone would also fit a run that never made one.
  EXPECT_EQ(whm_->issued().size(), 1u);
  // Guidance belongs to the challenge alone.
  EXPECT_EQ(r.err.find("Unfortunately"), std::string::npos);
}

TEST_F(ConnectServer, ReportsFailedDeliveryAndRevocation) {
  FakePlatform platform(kApiKey, platformOptions({"--fail-delivery", "403"}));
  ChildResult r = connect(platform, {}, {"FAKE_WHM_FAIL=api_token_revoke"});

  std::string deliveryUrl = "https://127.0.0.1:" + std::to_string(platform.port()) +
                            "/api/v1/si/servers/callback?code=*** REDACTED ***&session=s1";
  EXPECT_EQ(r.out, "");
  // Both failures share one fatal message, split by a newline, with the delivery's first. The
  // revocation's error must not replace it, since the delivery's failure is what led to the
  // revocation.
  EXPECT_EQ(LogFields(r.err), FatalFields("Tavrell API request failed: [POST " + deliveryUrl +
                                     "] => 403: delivery refused\nrevoke api token: injected failure"));
  EXPECT_EQ(r.exitStatus, 1);
  // The revocation failed, so the token is still there; the message says so.
  EXPECT_EQ(whm_->tokens().count("Tavrell"), 1u);
}

TEST_F(ConnectServer, UntrustedPlatformFailsBeforeAToken) {
  FakePlatform platform(kApiKey, platformOptions({"--cert", testing_support::CertsDir() + "/untrusted.pem", "--key",
                                                  testing_support::CertsDir() + "/untrusted.key"}));
  ChildResult r = connect(platform);

  EXPECT_EQ(r.exitStatus, 1);
  // The raw log line is searched, where the quotes around the address are themselves escaped by
  // backslashes, hence the triple escapes. The match stops after the colon, leaving the wording of
  // the TLS error open.
  EXPECT_NE(r.err.find("Post \\\"" + platform.baseUrl() + "si/servers/challenge\\\": "), std::string::npos) << r.err;
  EXPECT_TRUE(platform.records().empty());
  // The challenge comes before the token, so a platform that cannot be verified leaves nothing to
  // revoke.
  EXPECT_TRUE(whm_->tokens().empty());
}

}  // namespace
