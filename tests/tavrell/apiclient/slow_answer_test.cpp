// The two handshake calls against a platform that starts to answer and then
// goes quiet: the call's time limit ends them with a transport failure that
// names the request (the challenge redacted), never with a partial success.
#include <gtest/gtest.h>

#include <chrono>

#include "support/format.hpp"
#include "tavrell/apiclient/api.hpp"
#include "testing/https_server.hpp"
#include "testing/broken_server.hpp"

namespace apiclient {
namespace {

using testing_support::BrokenServer;

constexpr const char* kChallenge = "slow-ch4llenge-Secret";

TEST(SlowAnswerTest, EndsEachHandshakeCallAtTheTimeLimit) {
  testing_support::UseTestAuthority();
  // The head and the start of a body that never comes to its stated length.
  BrokenServer slow("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 200\r\n\r\n{\"data\":{",
                 BrokenServer::Then::Stall);
  auto client = NewClient(secret::String("key"), {WithBaseUrl(slow.url("/api/v1/")),
                                                  WithTimeLimit(std::chrono::milliseconds(300))});
  ApiKeyAcquisitionClaims claims;
  claims.CallbackURL = support::Url::parse(slow.url("/cb?s=1")).value();
  claims.Challenge = secret::String(kChallenge);

  struct Case {
    const char* name;
    std::function<support::Error()> call;
    std::string url;  // as the failure shows it
  };
  const Case cases[] = {
      {"challenge",
       [&] {
         return client->RequestApiKeyAcquisitionClaims(support::Context::Background(),
                                                       {"https://h.example:2087", false, "cpanel"}, "")
             .error();
       },
       slow.url("/api/v1/si/servers/challenge")},
      {"delivery",
       [&] {
         return client->SendApiKey(support::Context::Background(), claims, secret::String("root:tok"), "Tavrell");
       },
       slow.url("/cb?code=*** REDACTED ***&s=1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::Error err = c.call();
    ASSERT_FALSE(err.ok());
    EXPECT_EQ(err.message().rfind("Post " + support::Quote(c.url) + ": ", 0), 0u) << err.message();
    EXPECT_EQ(err.message().find(kChallenge), std::string::npos);
  }
  EXPECT_EQ(slow.requests(), 2);
}

}  // namespace
}  // namespace apiclient
