// Name look-ups as libcurl's resolver makes them, in a network of the test's
// own: the names are those of a private hosts file, and a name it lacks
// finds no name server.
#include "https/resolve.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/private_hosts.hpp"

namespace https {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

const auto* const kResolveHosts = testing_support::PrivateHostsEnvironment::Add();
constexpr auto kLimit = std::chrono::seconds(10);

TEST(Resolve, FindsEveryAddressOfAName) {
  if (!kResolveHosts->why().empty()) GTEST_SKIP() << kResolveHosts->why();
  kResolveHosts->setHosts("127.0.0.1 api.tavrell.test\n127.0.0.2 api.tavrell.test\n::1 api.tavrell.test\n");

  auto addresses = ResolveHost(support::Context::Background(), "api.tavrell.test", kLimit);

  ASSERT_TRUE(addresses.ok()) << addresses.error().message();
  EXPECT_THAT(addresses.value(), UnorderedElementsAre("127.0.0.1", "127.0.0.2", "::1"));
}

TEST(Resolve, AnAddressIsItsOwnAnswer) {
  for (const char* address : {"192.0.2.7", "2001:db8::7"}) {
    SCOPED_TRACE(address);

    auto addresses = ResolveHost(support::Context::Background(), address, kLimit);

    ASSERT_TRUE(addresses.ok()) << addresses.error().message();
    EXPECT_THAT(addresses.value(), ElementsAre(address));
  }
}

TEST(Resolve, FailsForANameWithoutAddress) {
  if (!kResolveHosts->why().empty()) GTEST_SKIP() << kResolveHosts->why();
  kResolveHosts->setHosts("127.0.0.1 api.tavrell.test\n");

  auto addresses = ResolveHost(support::Context::Background(), "nowhere.tavrell.test", kLimit);

  ASSERT_FALSE(addresses.ok());
  EXPECT_THAT(addresses.error().message(), ::testing::StartsWith("nowhere.tavrell.test: "));
}

TEST(Resolve, EndsWithItsContext) {
  support::Context ctx = support::Context::WithCancel();
  ctx.cancel();

  auto addresses = ResolveHost(ctx, "api.tavrell.test", kLimit);

  EXPECT_TRUE(addresses.error().is(support::ContextCanceled()));
}

}  // namespace
}  // namespace https
