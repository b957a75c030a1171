// The challenge and the key delivery against a real HTTPS server: paths,
// bodies, the callback query, reading the claims, and keeping the challenge
// out of every text.
#include "tavrell/apiclient/servers.hpp"

#include <gtest/gtest.h>

#include "json/scanner.hpp"
#include "support/format.hpp"
#include "tavrell/apiclient/api.hpp"
#include "tavrell/apiclient/errors.hpp"
#include "tavrell/apiclient/json.hpp"
#include "testing/https_server.hpp"
#include "testing/recording_logger.hpp"
#include "testing/secrets.hpp"

namespace apiclient {
namespace {

using json::kMaxNesting;
using testing_support::HttpsServer;
using testing_support::RecordingLogger;

// Makes the client's two platform calls, RequestApiKeyAcquisitionClaims and SendApiKey, and checks
// what goes over the wire as well as what comes back as claims, errors and log lines. The first
// call yields claims with a callback URL, a challenge and an optional scope; the second posts the
// key to that callback with the challenge in its query. A test gives HttpsServer an answer, makes
// the call and then reads the requests it recorded. Recorded requests must hold the real secrets,
// errors and logs only masked ones.
constexpr const char* kChallenge = "s3cr3t+/= ch";

class ServersTest : public ::testing::Test {
 protected:
  // Has to run before a test makes its client: an https call to a server whose signer is not
  // trusted fails before any request is sent.
  void SetUp() override { testing_support::UseTestAuthority(); }

  // Claims for a callback on `server`, with the test challenge.
  static ApiKeyAcquisitionClaims claimsFor(const std::string& callback,
                                           std::optional<std::vector<std::string>> scope = std::nullopt) {
    ApiKeyAcquisitionClaims claims;
    claims.CallbackURL = url::Url::parse(callback).value();
    // The plus, slash, equals sign and space each change in a query: the value travels as
    // s3cr3t%2B%2F%3D+ch, with the space as a plus.
    claims.Challenge = secret::String(kChallenge);
    // An unset scope and an empty one stay distinct all the way: the first is delivered as null,
    // the second as [].
    claims.Scope = std::move(scope);
    return claims;
  }
};

ApiKeyAcquisitionClaimsRequest cpanelRequest() {
  return {"https://host.example:2087", true, "cpanel"};
}

TEST_F(ServersTest, RequestsTheChallengeAtItsPath) {
  struct Case {
    const char* guid;
    const char* target;
  };
  // An empty guid adds no trailing slash. A question mark is escaped so that it cannot start a
  // query, and dot segments are resolved, so challenge/a/../b is requested as challenge/b.
  const Case cases[] = {
      {"", "/api/v1/si/servers/challenge"},
      {"abc", "/api/v1/si/servers/challenge/abc"},
      {"a?b", "/api/v1/si/servers/challenge/a%3Fb"},
      {"a/../b", "/api/v1/si/servers/challenge/b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.guid);
    HttpsServer server;
    auto client = NewClient(secret::String("tvr-key"), {WithBaseUrl(server.url("/api/v1/"))});

    auto claims = client->RequestApiKeyAcquisitionClaims(support::Context::Background(), cpanelRequest(), c.guid);

    // Without a handler the server answers with an empty body, so the call fails at decoding. The
    // request was recorded before that, and its checks below still hold.
    ASSERT_FALSE(claims.ok()) << "an empty answer does not decode";
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, c.target);
    EXPECT_EQ(requests[0].body, R"({"address":"https://host.example:2087","allowUnsecureConnection":true,"product":"cpanel"})");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tvr-key");
  }
}

TEST_F(ServersTest, ReadsTheClaimsFromTheAnswer) {
  using Scope = std::optional<std::vector<std::string>>;
  struct Case {
    const char* name;
    const char* answer;
    const char* callback;
    const char* challenge;
    Scope scope;
    const char* error;  // "" for success; else a part of the failure text
  };
  // "x" nested `levels` deep inside "data", with members after it.
  auto deepAnswer = [](int levels) {
    // Two objects enclose the arrays, so the whole depth is levels + 2. With levels = 1 the text
    // is {"data":{"x":[],"challenge":"c"},"z":1}, three deep.
    return R"({"data":{"x":)" + std::string(levels, '[') + std::string(levels, ']') + R"(,"challenge":"c"},"z":1})";
  };
  // Leaving room for the two enclosing objects puts the whole answer exactly at the cap, which
  // must still decode; one array more is the smallest depth that must be refused.
  const std::string atCap = deepAnswer(json::kMaxNesting - 2);
  const std::string beyondCap = deepAnswer(json::kMaxNesting - 1);
  const std::string farBeyondCap = deepAnswer(100000);
  // The value is complete before the million brackets begin, so they must be neither parsed nor
  // counted as nesting.
  const std::string deepAfter = R"({"data":{"challenge":"c"}})" + std::string(1000000, '[');
  // Case keeps bare pointers, which is why the generated answers are named strings that outlive
  // the table. Null or absent members leave the claims empty without an error. A challenge
  // repeated inside the callback is masked in both places where the failure quotes the address.
  const Case cases[] = {
      {"all members", R"({"data":{"callback_url":"https://cb.example/k?x=1","challenge":"c","scope":["a","b"]}})",
       "https://cb.example/k?x=1", "c", std::vector<std::string>{"a", "b"}, ""},
      {"names in another letter case", R"({"Data":{"CALLBACK_URL":"https://cb.example/","Challenge":"c","SCOPE":[]}})",
       "https://cb.example/", "c", std::vector<std::string>{}, ""},
      {"unknown members are ignored", R"({"data":{"challenge":"c","extra":{"deep":[1]}},"meta":5})", "", "c",
       std::nullopt, ""},
      {"data after the value is ignored", R"({"data":{"challenge":"c"}} trailing {not json)", "", "c", std::nullopt, ""},
      {"null data", R"({"data":null})", "", "", std::nullopt, ""},
      {"absent data", R"({})", "", "", std::nullopt, ""},
      {"a null answer", "null", "", "", std::nullopt, ""},
      {"null members", R"({"data":{"callback_url":null,"challenge":null,"scope":null}})", "", "", std::nullopt, ""},
      {"a relative callback", R"({"data":{"callback_url":"/cb"}})", "/cb", "", std::nullopt, ""},
      {"an unparsable callback", R"({"data":{"callback_url":"https://cb.example:port/","challenge":"s3cret-challenge"}})", "", "",
       std::nullopt, "response: parse callback url https://cb.example:port/: "},
      {"an unparsable callback that holds the challenge",
       R"({"data":{"callback_url":"https://cb.example:port/s3cret-challenge","challenge":"s3cret-challenge"}})", "", "",
       std::nullopt,
       "response: parse callback url https://cb.example:port/*** REDACTED ***: "
       "parse \"https://cb.example:port/*** REDACTED ***\": "},
      {"a challenge of the wrong kind", R"({"data":{"challenge":5}})", "", "", std::nullopt, "response: "},
      {"a scope of the wrong kind", R"({"data":{"scope":"all"}})", "", "", std::nullopt, "response: "},
      {"data of the wrong kind", R"({"data":"x"})", "", "", std::nullopt, "response: "},
      {"an empty body", "", "", "", std::nullopt, "response: "},
      {"a challenge of the wrong kind, in words", R"({"data":{"challenge":5}})", "", "", std::nullopt,
       "response: expected a string at data.challenge, found a number"},
      {"a scope entry of the wrong kind, in words", R"({"data":{"scope":["a",{}]}})", "", "", std::nullopt,
       "response: expected a string at data.scope[1], found an object"},
      {"an answer of the wrong kind, in words", R"([])", "", "", std::nullopt,
       "response: expected an object at the top level, found an array"},
      {"a byte order mark", "\xEF\xBB\xBF{}", "", "", std::nullopt, "response: invalid JSON at byte offset 0"},
      {"nesting at the cap in an unknown member, members after it", atCap.c_str(), "", "c",
       std::nullopt, ""},
      {"nesting beyond the cap", beyondCap.c_str(), "", "", std::nullopt,
       "response: JSON nested more than "},
      {"nesting far beyond the cap", farBeyondCap.c_str(), "", "", std::nullopt,
       "response: JSON nested more than "},
      {"deep data after the value is ignored", deepAfter.c_str(), "", "c", std::nullopt, ""},
      {"malformed JSON", R"({"data":)", "", "", std::nullopt, "response: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpsServer server([&](const httplib::Request&, httplib::Response& res) {
      res.set_content(c.answer, "application/json");
    });
    auto client = NewClient(secret::String("test-api-key-1"), {WithBaseUrl(server.url("/api/v1/"))});

    auto claims = client->RequestApiKeyAcquisitionClaims(support::Context::Background(), cpanelRequest(), "");

    if (*c.error != '\0') {
      ASSERT_FALSE(claims.ok());
      std::string prefix = "decode POST " + server.url("/api/v1/si/servers/challenge") + " ";
      EXPECT_EQ(claims.error().message().rfind(prefix + c.error, 0), 0u) << claims.error().message();
      // A failure leaves no half-filled claims. In the unparsable callback cases the answer does
      // hold a challenge, yet it must not show up in the value.
      EXPECT_EQ(claims.value().CallbackURL.text(), "");
      EXPECT_TRUE(claims.value().Challenge.empty());
      EXPECT_FALSE(claims.value().Scope.has_value());
      continue;
    }
    ASSERT_TRUE(claims.ok()) << claims.error().message();
    EXPECT_EQ(claims.value().CallbackURL.text(), c.callback);
    EXPECT_EQ(claims.value().Challenge.Reveal(), c.challenge);
    EXPECT_EQ(claims.value().Scope, c.scope);
  }
}

TEST_F(ServersTest, DeliversTheKeyWithTheChallengeAddedToTheQuery) {
  using Scope = std::optional<std::vector<std::string>>;
  struct Case {
    const char* name;
    const char* callback;  // path and query on the test server
    Scope scope;
    const char* target;
    const char* body;
  };
  const Case cases[] = {
      {"no query", "/cb", std::nullopt, "/cb?code=s3cr3t%2B%2F%3D+ch",
       R"({"api_key":"root:tok\u003c\u0026\u003e","api_key_id":"Tavrell","scope":null})"},
      {"names are sorted", "/cb?b=2&a=1", std::vector<std::string>{}, "/cb?a=1&b=2&code=s3cr3t%2B%2F%3D+ch",
       R"({"api_key":"root:tok\u003c\u0026\u003e","api_key_id":"Tavrell","scope":[]})"},
      {"an existing code comes first", "/cb/p?code=x", std::vector<std::string>{"create-user", "list-accts"},
       "/cb/p?code=x&code=s3cr3t%2B%2F%3D+ch",
       R"({"api_key":"root:tok\u003c\u0026\u003e","api_key_id":"Tavrell","scope":["create-user","list-accts"]})"},
      {"pieces are re-encoded and bad ones dropped", "/cb?z=a+b%21&bad=%zz&semi=1;2&&flag", std::nullopt,
       "/cb?code=s3cr3t%2B%2F%3D+ch&flag=&z=a+b%21",
       R"({"api_key":"root:tok\u003c\u0026\u003e","api_key_id":"Tavrell","scope":null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpsServer server([](const httplib::Request&, httplib::Response& res) {
      // A 201 with a body that is not JSON must count as success, because the delivery does not
      // decode its answer.
      res.status = 201;
      res.set_content("not json at all", "text/plain");
    });
    auto client = NewClient(secret::String("tvr-key"));
    ApiKeyAcquisitionClaims claims = claimsFor(server.url(c.callback), c.scope);

    support::Error err = client->SendApiKey(support::Context::Background(), claims, secret::String("root:tok<&>"), "Tavrell");

    ASSERT_TRUE(err.ok()) << err.message();
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, c.target);
    EXPECT_EQ(requests[0].body, c.body);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tvr-key");
    // The challenge goes into the query of the address that is sent, not into the caller's claims,
    // which would otherwise gain a second code when used again.
    EXPECT_EQ(claims.CallbackURL.text(), server.url(c.callback)) << "the claims do not change";
  }
}

TEST_F(ServersTest, ShowsTheChallengeOnlyRedacted) {
  HttpsServer refusing([](const httplib::Request&, httplib::Response& res) {
    res.status = 403;
    res.set_content("no", "text/plain");
  });
  struct Case {
    const char* name;
    std::string callback;
    std::string error;
  };
  // Both code values are masked, the caller's own x as well as the added challenge. The second
  // case relies on nothing listening on port 1, and its text stops at the colon because the cause
  // after it is not pinned.
  const Case cases[] = {
      {"refusal", refusing.url("/cb?code=x"),
       "Tavrell API request failed: [POST " + refusing.url("/cb?code=*** REDACTED ***&code=*** REDACTED ***") +
           "] => 403: no"},
      {"transport failure", "https://127.0.0.1:1/cb?z=1",
       "Post \"https://127.0.0.1:1/cb?code=*** REDACTED ***&z=1\": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingLogger logger;
    auto client = NewClient(secret::String("tvr-key"), {WithLogger(logger)});

    support::Error err = client->SendApiKey(support::Context::Background(), claimsFor(c.callback),
                                            secret::String("root:tok"), "Tavrell");

    ASSERT_FALSE(err.ok());
    EXPECT_EQ(err.message().rfind(c.error, 0), 0u) << err.message();
    // These first six characters are letters and digits, which query escaping leaves alone, so one
    // search finds the challenge both raw and escaped.
    EXPECT_EQ(err.message().find("s3cr3t"), std::string::npos);
    if (const HTTPError* httpErr = err.as<HTTPError>()) {
      EXPECT_EQ(httpErr->Path.find("s3cr3t"), std::string::npos);
    }
    // The call logs one line whether or not an answer comes, and the logged body has the key
    // masked but the id and scope readable.
    ASSERT_EQ(logger.lines.size(), 1u);
    EXPECT_EQ(logger.lines[0].find("s3cr3t"), std::string::npos) << logger.lines[0];
    EXPECT_EQ(logger.lines[0].find("root:tok"), std::string::npos) << logger.lines[0];
    EXPECT_EQ(logger.lines[0].rfind("Sending POST request to ", 0), 0u);
    EXPECT_NE(logger.lines[0].find(R"({"api_key":"*** REDACTED ***","api_key_id":"Tavrell","scope":null})"),
              std::string::npos)
        << logger.lines[0];
  }
  ASSERT_EQ(refusing.requests().size(), 1u);
  EXPECT_EQ(refusing.requests()[0].query, "code=x&code=s3cr3t%2B%2F%3D+ch") << "the request carries the real value";
}

TEST_F(ServersTest, DeliversOverTheChallengesConnection) {
  HttpsServer server([&](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/api/v1/si/servers/challenge") {
      res.set_content(R"({"data":{"callback_url":"/cb","challenge":"c","scope":["x"]}})", "application/json");
    }
  });
  auto client = NewClient(secret::String("test-api-key-1"), {WithBaseUrl(server.url("/api/v1/"))});

  auto claims = client->RequestApiKeyAcquisitionClaims(support::Context::Background(), cpanelRequest(), "");
  ASSERT_TRUE(claims.ok()) << claims.error().message();
  ApiKeyAcquisitionClaims onServer = claims.value();
  // The answer gave only a path, so the full address is put in here. It names the same host and
  // port as the base URL, without which the connection could not be reused.
  onServer.CallbackURL = url::Url::parse(server.url("/cb", "127.0.0.1")).value();
  support::Error err = client->SendApiKey(support::Context::Background(), onServer, secret::String("root:test-token-1"), "Tavrell");

  ASSERT_TRUE(err.ok()) << err.message();
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.connections(), 1u);
}

// A platform that echoes what it was sent, raw and JSON-escaped: the API
// key from the header, the challenge from the query, the delivered key and
// the token alone from the body; and a callback address that holds the key.
TEST_F(ServersTest, KeepsEverySecretItWasSentOutOfWhatItShows) {
  // The signs in these values are spelled differently raw, in a query and in JSON, so masking just
  // the raw spelling would not be enough to pass.
  const std::string apiKey = "tvr-Key/+<&>=1";
  const std::string challenge = "ch/+ <&>\"=2";
  const std::string token = "tok/+<&>3";
  auto echo = [](const httplib::Request& req, httplib::Response& res) {
    // Both statuses are failures, so the echoed body ends up in HTTPError::Message, where the
    // masking can be checked.
    res.status = req.path == "/api/v1/si/servers/challenge" ? 400 : 403;
    res.set_content(testing_support::EchoOfSecrets(req), "text/plain");
  };
  HttpsServer server(echo);
  RecordingLogger logger;
  auto client = NewClient(secret::String(apiKey), {WithBaseUrl(server.url("/api/v1/")), WithLogger(logger)});
  // The key is escaped into the callback itself, so that the address shown in errors and logs
  // carries a secret as well.
  ApiKeyAcquisitionClaims claims = claimsFor(server.url("/cb?k=" + url::queryEscape(apiKey)));
  claims.Challenge = secret::String(challenge);

  support::Error refused =
      client->RequestApiKeyAcquisitionClaims(support::Context::Background(), cpanelRequest(), "").error();
  support::Error failed =
      client->SendApiKey(support::Context::Background(), claims, secret::String("root:" + token), "Tavrell");

  ASSERT_EQ(server.requests().size(), 2u);
  std::vector<std::string> shown = logger.lines;
  for (const support::Error& err : {refused, failed}) {
    const HTTPError* httpErr = err.as<HTTPError>();
    ASSERT_NE(httpErr, nullptr) << err.message();
    // The masked echo must be present, which proves that the body was shown and masked rather than
    // left out.
    EXPECT_EQ(httpErr->Message.rfind("heard [Bearer *** REDACTED ***] \"Bearer *** REDACTED ***\"", 0), 0u)
        << httpErr->Message;
    shown.insert(shown.end(), {err.message(), httpErr->Message, httpErr->Path});
  }
  std::vector<std::string> forms;
  // The token is searched for on its own as well as behind root:, since a text could show it
  // without the prefix.
  for (const std::string& secret : {apiKey, challenge, token, "root:" + token}) {
    std::vector<std::string> spelled = testing_support::ShownForms(secret);
    // The JSON text of a string comes with its quotes. Cutting the first and last character leaves
    // the spelling as it would stand inside a larger text.
    std::string ours(writeJson(Json(secret)).view());
    spelled.push_back(ours.substr(1, ours.size() - 2));
    forms.insert(forms.end(), spelled.begin(), spelled.end());
  }
  testing_support::ExpectNoSecrets(shown, forms);
}

}  // namespace
}  // namespace apiclient
