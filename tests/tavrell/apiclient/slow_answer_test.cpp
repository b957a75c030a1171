// The two handshake calls against a platform that starts to answer and then
// goes quiet. The challenge needs its answer's body: the caller's deadline
// ends it with a transport failure that names the request, never with a
// partial success. The delivery needs only the answer's head, so it
// succeeds as soon as that is complete.
#include <gtest/gtest.h>

#include <chrono>

#include "support/format.hpp"
#include "tavrell/apiclient/api.hpp"
#include "testing/broken_server.hpp"
#include "testing/https_server.hpp"

namespace apiclient {
namespace {

using testing_support::BrokenServer;

TEST(SlowAnswerTest, ChallengeEndsAtDeadlineAndDeliveryAtTheHead) {
  testing_support::UseTestAuthority();
  // The head and the start of a body that never comes to its stated length.
  BrokenServer slow("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 200\r\n\r\n{\"data\":{",
                    BrokenServer::Then::Stall);
  auto client = NewClient(secret::String("key"), {WithBaseUrl(slow.url("/api/v1/"))});
  ApiKeyAcquisitionClaims claims;
  claims.CallbackURL = url::Url::parse(slow.url("/cb?s=1")).value();
  claims.Challenge = secret::String("slow-ch4llenge-Secret");

  auto challenge = client->RequestApiKeyAcquisitionClaims(
      support::Context::WithTimeout(std::chrono::milliseconds(300)), {"https://h.example:2087", false, "cpanel"}, "");
  support::Error delivery = client->SendApiKey(support::Context::WithTimeout(std::chrono::seconds(30)), claims,
                                               secret::String("root:tok"), "Tavrell");

  EXPECT_EQ(challenge.error().message(),
            "Post " + support::Quote(slow.url("/api/v1/si/servers/challenge")) + ": context deadline exceeded");
  EXPECT_TRUE(delivery.ok()) << delivery.message();
  EXPECT_EQ(slow.requests(), 2);
}

}  // namespace
}  // namespace apiclient
