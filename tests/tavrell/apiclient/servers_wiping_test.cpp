// The two platform calls leave no secret behind in memory they free.
//
// Every block this program frees through operator delete while the watch
// lives is scanned (testing/freed_blocks.hpp): the client made, the
// challenge asked for, the key delivered, everything dropped again. The
// platform stand-in runs in a child process, so the server's own copies of
// what it receives are not this program's. libcurl and OpenSSL allocate
// with malloc, out of the watch's sight.
#include "testing/freed_blocks.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tavrell/apiclient/api.hpp"
#include "testing/https_server.hpp"
#include "testing/standins.hpp"

namespace apiclient {
namespace {

using testing_support::FakePlatform;
using testing_support::FreedBlockWatch;

// No eight bytes in a row in common, with each other or with anything else
// the calls carry.
constexpr const char* kWipingApiKey = "tvr-7f3kQ9zLmW2xVb8nR4tY";
constexpr const char* kWipingChallenge = "Chal1enge-Hq5Pz0Jd6Sx3Kc";
constexpr const char* kToken = "WHM9TOKEN2ZXCVBNMASDFGHJK";
constexpr const char* kDeliveredKey = "root:WHM9TOKEN2ZXCVBNMASDFGHJK";

TEST(PlatformCalls, FreeNoBlockThatHoldsASecret) {
  testing_support::UseTestAuthority();
  FakePlatform platform(kWipingApiKey, {"--challenge", kWipingChallenge});
  struct Case {
    const char* name;
    const char* secret;
    // Whether the watch starts before the challenge is asked for. It cannot
    // for the challenge itself: the JSON parser keeps the raw bytes of the
    // value it reads in a buffer of its own, which it frees unwiped
    // (json/reader.hpp).
    bool fromTheStart;
  };
  const Case cases[] = {
      {"the API key", kWipingApiKey, true},
      {"the WHM token", kToken, true},
      {"the challenge, once read", kWipingChallenge, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<FreedBlockWatch> watch;
    if (c.fromTheStart) watch.emplace(c.secret);
    {
      std::unique_ptr<Client> client = NewClient(secret::String(kWipingApiKey), {WithBaseUrl(platform.baseUrl())});
      support::Result<ApiKeyAcquisitionClaims> claims = client->RequestApiKeyAcquisitionClaims(
          support::Context::Background(), {"https://host.example:2087", false, "cpanel"}, "");
      ASSERT_TRUE(claims.ok()) << claims.error().message();
      if (!watch) watch.emplace(c.secret);
      support::Error delivered =
          client->SendApiKey(support::Context::Background(), claims.value(), secret::String(kDeliveredKey), "Tavrell");
      ASSERT_TRUE(delivered.ok()) << delivered.message();
    }
    EXPECT_EQ(watch->unwiped(), 0);
  }
  std::vector<nlohmann::json> records = platform.records();
  ASSERT_EQ(records.size(), 6u);
  for (const nlohmann::json& record : records) {
    EXPECT_EQ(record["status"], 200) << record.dump();
  }
}

}  // namespace
}  // namespace apiclient
