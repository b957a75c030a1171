// The client core against a real HTTPS server: what goes on the wire, how
// answers are judged, the base address and its resolution.
#include "tavrell/apiclient/request.hpp"

#include <gtest/gtest.h>

#include "https/response_body.hpp"
#include "support/format.hpp"
#include "tavrell/apiclient/api.hpp"
#include "tavrell/apiclient/errors.hpp"
#include "testing/build_settings.hpp"
#include "testing/https_server.hpp"
#include "testing/recording_logger.hpp"

namespace apiclient {
namespace {

using testing_support::HttpsServer;
using testing_support::RecordingLogger;

// The platform's API under the host this build was configured with.
const std::string kDefaultBase = "https://" + std::string(testing_support::build::kApiHost) + "/api/v1/";

class RequestTest : public ::testing::Test {
 protected:
  // Runs before each test body, so it is in effect before any server or client of the test exists.
  void SetUp() override { testing_support::UseTestAuthority(); }
};

// A valid request for tests in which its content does not matter; the fields are the address, the
// flag for an unsecure connection and the product.
ApiKeyAcquisitionClaimsRequest anyRequest() { return {"https://h.example:2087", false, "cpanel"}; }

// Claims that deliver to `callback`.
ApiKeyAcquisitionClaims claimsFor(const std::string& callback) {
  // The callback must parse, because value() is taken without a check. The challenge is a fixed
  // text.
  ApiKeyAcquisitionClaims claims;
  claims.CallbackURL = url::Url::parse(callback).value();
  claims.Challenge = secret::String("test-challenge-1");
  return claims;
}

// Cancelled before it is handed out, so a call given this context ends with "context canceled" and
// needs no server.
support::Context endedContext() {
  support::Context ctx = support::Context::WithCancel();
  ctx.cancel();
  return ctx;
}

TEST_F(RequestTest, SendsTheHeadersAndBodyByteForByte) {
  // The answer is an empty JSON object because this call decodes its answer; an empty body would
  // be a decoding error.
  HttpsServer server([](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}", "application/json");
  });
  auto client = NewClient(secret::String("tvr-key"), {WithBaseUrl(server.url("/api/v1"))});

  // The address holds the characters that the JSON writer escapes, and the empty last argument
  // adds no segment to the path.
  auto claims = client->RequestApiKeyAcquisitionClaims(support::Context::Background(), {"<a&b>", false, ""}, "");

  ASSERT_TRUE(claims.ok()) << claims.error().message();
  auto requests = server.requests();
  // Stops the test here if the count is wrong, as the next line indexes the first request.
  ASSERT_EQ(requests.size(), 1u);
  const auto& got = requests[0];
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.target, "/api/v1/si/servers/challenge");
  EXPECT_EQ(got.body, R"({"address":"\u003ca\u0026b\u003e","allowUnsecureConnection":false,"product":""})");
  // The length is announced up front, so the body must not be sent in chunks as well.
  EXPECT_EQ(got.header("Content-Length"), std::to_string(got.body.size()));
  EXPECT_FALSE(got.has("Transfer-Encoding"));
  EXPECT_EQ(got.header("Accept"), "application/json");
  EXPECT_EQ(got.header("Content-Type"), "application/json");
  EXPECT_EQ(got.header("Authorization"), "Bearer tvr-key");
  EXPECT_EQ(got.header("Accept-Encoding"), "gzip");
  // Headers that an HTTP library may add on its own; none of them may reach the platform.
  EXPECT_FALSE(got.has("Cookie"));
  EXPECT_FALSE(got.has("Referer"));
  EXPECT_FALSE(got.has("Expect"));
}

TEST_F(RequestTest, JudgesTheAnswerByItsStatus) {
  enum Call { kChallenge, kDelivery };  // the challenge's answer is decoded, the delivery's is not
  struct Case {
    const char* name;
    int status;
    const char* body;
    Call call;
    const char* want;  // "" for success; else the error text after the URL
  };
  // The wanted text starts with the bracket that closes "[POST url", so a 300 without a body reads
  // "[POST url] => 300". A colon and the body follow only if there is a body, which keeps its
  // spaces and line breaks.
  const Case cases[] = {
      {"200 succeeds", 200, "{}", kChallenge, ""},
      {"299 succeeds", 299, "{}", kChallenge, ""},
      {"300 is refused", 300, "", kChallenge, "] => 300"},
      {"302 without Location is final", 302, "", kDelivery, "] => 302"},
      {"400 keeps the body whole", 400, " bad\n request ", kChallenge, "] => 400:  bad\n request "},
      {"500 with an empty body ends with the status", 500, "", kDelivery, "] => 500"},
      {"204 is an empty body to decode", 204, "", kChallenge, "response: the JSON input is empty"},
      {"204 without decoding succeeds", 204, "", kDelivery, ""},
      {"200 with anything succeeds without decoding", 200, "not json", kDelivery, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpsServer server([&](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      // An empty body is left unset, so the answer also carries no content type.
      if (*c.body) res.set_content(c.body, "text/plain");
    });
    auto client = NewClient(secret::String("test-api-key-1"), {WithBaseUrl(server.url("/"))});
    support::Context ctx = support::Context::Background();
    // Both calls are reduced to their error, which is ok on success, so the checks below serve the
    // two alike.
    support::Error err = c.call == kChallenge ? client->RequestApiKeyAcquisitionClaims(ctx, anyRequest(), "").error()
                                              : client->SendApiKey(ctx, claimsFor(server.url("/cb")),
                                                                   secret::String("root:test-token-1"), "Tavrell");
    // The delivery carries the key in the code parameter of its address, so error texts must show
    // the mark in its place.
    std::string url = c.call == kChallenge ? server.url("/si/servers/challenge")
                                           : server.url("/cb?code=*** REDACTED ***");

    if (*c.want == '\0') {
      EXPECT_TRUE(err.ok()) << err.message();
      continue;
    }
    ASSERT_FALSE(err.ok());
    const HTTPError* httpErr = err.as<HTTPError>();
    // A failure under a 2xx status can only come from decoding, here the empty 204. It must not be
    // an HTTPError, which would tell the caller that the platform refused.
    if (c.status >= 200 && c.status <= 299) {
      EXPECT_EQ(httpErr, nullptr);
      EXPECT_EQ(err.message(), "decode POST " + url + " " + c.want);
      continue;
    }
    ASSERT_NE(httpErr, nullptr) << "an HTTPError reaches the caller unwrapped";
    EXPECT_EQ(httpErr->StatusCode, c.status);
    EXPECT_EQ(err.message(), "Tavrell API request failed: [POST " + url + c.want);
  }
}

// A refusal's body is shown up to the cap and then says that it went on;
// the rest is not read.
TEST_F(RequestTest, ShowsARefusalUpToTheCap) {
  struct Case {
    const char* name;
    size_t size;
    bool cut;
  };
  // The two sizes lie on either side of the limit: a body of exactly the cap is complete and must
  // not be reported as cut.
  const Case cases[] = {
      {"exactly the cap", https::kMaxKeptBody, false},
      {"past the cap", https::kMaxKeptBody + 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpsServer server([&](const httplib::Request&, httplib::Response& res) {
      res.status = 400;
      res.set_content(std::string(c.size, 'e'), "text/plain");
    });
    auto client = NewClient(secret::String("test-api-key-1"), {WithBaseUrl(server.url("/"))});

    support::Error err =
        client->RequestApiKeyAcquisitionClaims(support::Context::Background(), anyRequest(), "").error();

    const HTTPError* httpErr = err.as<HTTPError>();
    ASSERT_NE(httpErr, nullptr) << err.message().substr(0, 200);
    // Compared inside EXPECT_TRUE so that a failure prints the size and not the whole body twice.
    EXPECT_TRUE(httpErr->Message == std::string(https::kMaxKeptBody, 'e')) << httpErr->Message.size();
    EXPECT_EQ(httpErr->MessageCut, c.cut);
    std::string text = err.message();
    std::string prefix = "Tavrell API request failed: [POST " + server.url("/si/servers/challenge") + "] => 400: ";
    // rfind with position 0 matches only at the start of the text, so this is a prefix check that
    // does not search the long body.
    EXPECT_EQ(text.rfind(prefix + "eeee", 0), 0u) << text.substr(0, 200);
    std::string note = " ... (the rest of the answer, after its first 1 MiB, was left out)";
    // What remains after the prefix and the kept bytes is the note, or nothing for a body of
    // exactly the cap.
    EXPECT_EQ(text.substr(prefix.size() + https::kMaxKeptBody), c.cut ? note : "");
  }
}

// Seen through the request's debug line: every call is cut short by an
// ended context before anything goes out.
TEST_F(RequestTest, ResolvesPathsAgainstTheBaseAddress) {
  const std::string challenge = kDefaultBase + "si/servers/challenge";
  struct Case {
    const char* name;
    std::vector<std::string> bases;  // WithBaseUrl options, in order
    const char* guid;
    std::string want;
  };
  // In the row with dot segments the path is si/servers/challenge/../../../c/./d. The three double
  // dots cancel the three segments before them, which leaves c/d below the base /a/b/ and not
  // above it.
  const Case cases[] = {
      {"default base", {}, "", challenge},
      {"empty text keeps the default", {""}, "", challenge},
      {"a final slash is added", {"https://h.example/custom/api"}, "", "https://h.example/custom/api/si/servers/challenge"},
      {"query and fragment of the base are dropped", {"https://h.example/v1/?q=1#f"}, "",
       "https://h.example/v1/si/servers/challenge"},
      {"dot segments are removed", {"https://h.example/a/b/"}, "../../../c/./d", "https://h.example/a/b/c/d"},
      {"a question mark is escaped", {}, "a?b", challenge + "/a%3Fb"},
      {"a later base wins", {"https://one.example/", "https://two.example/p"}, "",
       "https://two.example/p/si/servers/challenge"},
      {"an unparsable base keeps the one before", {"https://ok.example/", "https://bad.example:port/"}, "",
       "https://ok.example/si/servers/challenge"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingLogger logger;
    // The logger comes first because options take effect in order, and the bases after it may have
    // something to report.
    std::vector<ClientOption> opts{WithLogger(logger)};
    for (const std::string& base : c.bases) opts.push_back(WithBaseUrl(base));
    auto client = NewClient(secret::String("test-api-key-1"), opts);

    auto claims = client->RequestApiKeyAcquisitionClaims(endedContext(), anyRequest(), c.guid);

    EXPECT_EQ(claims.error().message(), "Post " + support::Quote(c.want) + ": context canceled");
    // The debug line is written even though the context has ended, which lets the test see the
    // resolved address without a server.
    ASSERT_EQ(logger.debug.size(), 1u);
    EXPECT_EQ(logger.debug[0].rfind("Sending POST request to " + c.want + " with {", 0), 0u) << logger.debug[0];
  }
}

TEST_F(RequestTest, ReportsAnUnparsableBaseThroughTheLoggerInPlace) {
  RecordingLogger before;
  RecordingLogger after;

  // Options are applied from left to right: the bad base is reported to the logger set at that
  // moment, and the one set later hears nothing of it.
  auto client = NewClient(secret::String("test-api-key-1"), {WithLogger(before), WithBaseUrl("https://h:port"), WithLogger(after)});
  auto claims = client->RequestApiKeyAcquisitionClaims(endedContext(), anyRequest(), "");

  ASSERT_EQ(before.errors.size(), 1u);
  EXPECT_EQ(before.errors[0].rfind("failed to parse base API url: ", 0), 0u) << before.errors[0];
  EXPECT_TRUE(after.errors.empty());
  // The rejected base leaves the default in force.
  EXPECT_EQ(claims.error().message(),
            "Post " + support::Quote(kDefaultBase + "si/servers/challenge") + ": context canceled");
}

TEST_F(RequestTest, FailsAtSendingWhenTheBaseHasNoSchemeOrHost) {
  RecordingLogger logger;
  // This text parses as a relative address, so the option accepts it and the missing scheme shows
  // only when the request is sent.
  auto client = NewClient(secret::String("test-api-key-1"), {WithBaseUrl("just/a/path"), WithLogger(logger)});
  std::string url = "just/a/path/si/servers/challenge";

  // The context is live here, so the error comes from the address and not from a cancellation.
  auto claims = client->RequestApiKeyAcquisitionClaims(support::Context::Background(), anyRequest(), "");

  EXPECT_EQ(claims.error().message(), "Post " + support::Quote(url) + ": unsupported protocol scheme \"\"");
  ASSERT_EQ(logger.debug.size(), 1u);
  EXPECT_EQ(logger.debug[0], "Sending POST request to " + url +
                                 R"( with {"address":"https://h.example:2087","allowUnsecureConnection":false,"product":"cpanel"})");
}

TEST(JsonWritingTest, WritesCompactEscapedJson) {
  struct Case {
    const char* name;
    Json value;
    const char* want;
  };
  // A Json object keeps the order in which its members were written, while tableJson sorts by byte
  // value, which puts B (0x42) before a (0x61). The stray byte FF becomes U+FFFD, written as EF BF
  // BD.
  const Case cases[] = {
      {"members keep their order", Json{{"z", 1}, {"a", true}}, R"({"z":1,"a":true})"},
      {"tables sort their keys", tableJson({{"b", 1}, {"a", Json::array()}, {"B", nullptr}}), R"({"B":null,"a":[],"b":1})"},
      {"html characters are escaped", Json("<script>&"), R"("\u003cscript\u003e\u0026")"},
      {"quotes and controls are escaped", Json("a\"b\\\n"), R"("a\"b\\\n")"},
      {"bad UTF-8 is replaced", Json(std::string("a\xff")), "\"a\xef\xbf\xbd\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(writeJson(c.value).view(), c.want);
  }
  // A null value means that there is no body at all, which differs from a body holding the text
  // null.
  EXPECT_EQ(encodeRequestBody(nullptr), std::nullopt);
}

}  // namespace
}  // namespace apiclient
