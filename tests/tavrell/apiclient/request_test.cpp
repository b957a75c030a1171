// The client core against a real HTTPS server: what goes on the wire, how
// answers are judged, the base address and its resolution.
#include "tavrell/apiclient/request.hpp"

#include <gtest/gtest.h>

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
  void SetUp() override { testing_support::UseTestAuthority(); }
};

JsonReader ignoreAnswer() {
  return [](const support::json::Node&) { return support::Error(); };
}

TEST_F(RequestTest, SendsTheHeadersAndBodyByteForByte) {
  HttpsServer server([](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}", "application/json");
  });
  auto client = NewClient(secret::String("tvr-key"), {WithBaseUrl(server.url("/api/v1"))});
  Json body = Json::object();
  body["b"] = "<a&b>";
  body["a"] = nullptr;
  JsonReader reader = ignoreAnswer();

  support::Error err = client->post(support::Context::Background(), client->endpoint("si/x"), &body, &reader);

  ASSERT_TRUE(err.ok()) << err.message();
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& got = requests[0];
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.target, "/api/v1/si/x");
  EXPECT_EQ(got.body, R"({"b":"\u003ca\u0026b\u003e","a":null})");
  EXPECT_EQ(got.header("Content-Length"), std::to_string(got.body.size()));
  EXPECT_FALSE(got.has("Transfer-Encoding"));
  EXPECT_EQ(got.header("Accept"), "application/json");
  EXPECT_EQ(got.header("Content-Type"), "application/json");
  EXPECT_EQ(got.header("Authorization"), "Bearer tvr-key");
  EXPECT_EQ(got.header("Accept-Encoding"), "gzip");
  EXPECT_FALSE(got.has("Cookie"));
  EXPECT_FALSE(got.has("Referer"));
  EXPECT_FALSE(got.has("Expect"));
}

TEST_F(RequestTest, JudgesTheAnswerByItsStatus) {
  struct Case {
    const char* name;
    int status;
    const char* body;
    bool decode;
    const char* want;  // "" for success; else the error text after the URL
  };
  const Case cases[] = {
      {"200 succeeds", 200, "{}", true, ""},
      {"299 succeeds", 299, "{}", true, ""},
      {"300 is refused", 300, "", true, "] => 300"},
      {"302 without Location is final", 302, "", true, "] => 302"},
      {"400 keeps the body whole", 400, " bad\n request ", true, "] => 400:  bad\n request "},
      {"500 with an empty body ends with the status", 500, "", true, "] => 500"},
      {"204 is an empty body to decode", 204, "", true, "response: "},
      {"204 without decoding succeeds", 204, "", false, ""},
      {"200 with anything succeeds without decoding", 200, "not json", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpsServer server([&](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      if (*c.body) res.set_content(c.body, "text/plain");
    });
    auto client = NewClient(secret::String("k"), {WithBaseUrl(server.url("/"))});
    JsonReader reader = ignoreAnswer();
    Json body = Json::object();
    std::string url = client->endpoint("x");
    support::Error err = client->post(support::Context::Background(), url, &body, c.decode ? &reader : nullptr);

    if (*c.want == '\0') {
      EXPECT_TRUE(err.ok()) << err.message();
      continue;
    }
    ASSERT_FALSE(err.ok());
    const HTTPError* httpErr = err.as<HTTPError>();
    if (c.status >= 200 && c.status <= 299) {
      EXPECT_EQ(httpErr, nullptr);
      EXPECT_EQ(err.message().rfind("decode POST " + url + " response: ", 0), 0u) << err.message();
      continue;
    }
    ASSERT_NE(httpErr, nullptr) << "an HTTPError reaches the caller unwrapped";
    EXPECT_EQ(httpErr->StatusCode, c.status);
    EXPECT_EQ(err.message(), "Tavrell API request failed: [POST " + url + c.want);
  }
}

TEST_F(RequestTest, ResolvesPathsAgainstTheBaseAddress) {
  struct Case {
    const char* name;
    std::vector<std::string> bases;  // WithBaseUrl options, in order
    const char* path;
    std::string want;
  };
  const Case cases[] = {
      {"default base", {}, "si/servers/challenge", kDefaultBase + "si/servers/challenge"},
      {"empty text keeps the default", {""}, "si/x", kDefaultBase + "si/x"},
      {"a final slash is added", {"https://h.example/custom/api"}, "si/x", "https://h.example/custom/api/si/x"},
      {"query and fragment of the base are dropped", {"https://h.example/v1/?q=1#f"}, "x", "https://h.example/v1/x"},
      {"dot segments are removed", {"https://h.example/a/b/"}, "../c/./d", "https://h.example/a/c/d"},
      {"a question mark is escaped", {}, "si/servers/challenge/a?b", kDefaultBase + "si/servers/challenge/a%3Fb"},
      {"a later base wins", {"https://one.example/", "https://two.example/p"}, "x", "https://two.example/p/x"},
      {"an unparsable base keeps the one before", {"https://ok.example/", "https://bad.example:port/"}, "x",
       "https://ok.example/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ClientOption> opts;
    for (const std::string& base : c.bases) opts.push_back(WithBaseUrl(base));
    EXPECT_EQ(NewClient(secret::String("k"), opts)->endpoint(c.path), c.want);
  }
}

TEST_F(RequestTest, ReportsAnUnparsableBaseThroughTheLoggerInPlace) {
  RecordingLogger before;
  RecordingLogger after;

  auto client = NewClient(secret::String("k"), {WithLogger(before), WithBaseUrl("https://h:port"), WithLogger(after)});

  ASSERT_EQ(before.errors.size(), 1u);
  EXPECT_EQ(before.errors[0].rfind("failed to parse base API url: ", 0), 0u) << before.errors[0];
  EXPECT_TRUE(after.errors.empty());
  EXPECT_EQ(client->endpoint("x"), kDefaultBase + "x");
}

TEST_F(RequestTest, FailsAtSendingWhenTheBaseHasNoSchemeOrHost) {
  RecordingLogger logger;
  auto client = NewClient(secret::String("k"), {WithBaseUrl("just/a/path"), WithLogger(logger)});
  std::string url = client->endpoint("x");
  Json body = Json::object();

  support::Error err = client->post(support::Context::Background(), url, &body, nullptr);

  EXPECT_EQ(err.message().rfind("Post " + support::Quote(url) + ": ", 0), 0u) << err.message();
  ASSERT_EQ(logger.debug.size(), 1u);
  EXPECT_EQ(logger.debug[0], "Sending POST request to " + url + " with {}");
}

TEST(JsonWritingTest, WritesCompactEscapedJson) {
  struct Case {
    const char* name;
    Json value;
    const char* want;
  };
  const Case cases[] = {
      {"members keep their order", Json{{"z", 1}, {"a", true}}, R"({"z":1,"a":true})"},
      {"tables sort their keys", tableJson({{"b", 1}, {"a", Json::array()}, {"B", nullptr}}), R"({"B":null,"a":[],"b":1})"},
      {"html characters are escaped", Json("<script>&"), R"("\u003cscript\u003e\u0026")"},
      {"quotes and controls are escaped", Json("a\"b\\\n"), R"("a\"b\\\n")"},
      {"bad UTF-8 is replaced", Json(std::string("a\xff")), "\"a\xef\xbf\xbd\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(writeJson(c.value), c.want);
  }
  EXPECT_EQ(encodeRequestBody(nullptr), std::nullopt);
}

}  // namespace
}  // namespace apiclient
