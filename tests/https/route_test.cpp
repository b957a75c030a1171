// The route a request takes, said beforehand, against the route libcurl
// takes: each row's handshake goes through a real proxy or not, and
// ProxyFor (BypassesProxy's reading of NO_PROXY) must say the same. Names resolve through a private hosts file.
#include "https/route.hpp"

#include <gtest/gtest.h>

#include <string>

#include "https/transport.hpp"
#include "testing/https_server.hpp"
#include "testing/private_hosts.hpp"
#include "testing/raw_servers.hpp"
#include "testing/scoped.hpp"

namespace https {
namespace {

const auto* const kRouteHosts = testing_support::PrivateHostsEnvironment::Add();

TEST(Route, SaysWhatLibcurlDoes) {
  if (!kRouteHosts->why().empty()) GTEST_SKIP() << kRouteHosts->why();
  kRouteHosts->setHosts("127.0.0.1 localhost whm.tavrell.test\n");
  testing_support::UseTestAuthority();
  struct Case {
    const char* name;
    const char* noProxy;  // nullptr: unset
    const char* host;
    bool proxied;
  };
  const Case cases[] = {
      {"no exceptions", nullptr, "127.0.0.1", true},
      {"everything exempt", "*", "whm.tavrell.test", false},
      {"a star among others is a name", "other.test,*", "whm.tavrell.test", true},
      {"the address itself", "127.0.0.1", "127.0.0.1", false},
      {"another address", "127.0.0.2", "127.0.0.1", true},
      {"a network around it", "10.0.0.0/8, 127.0.0.0/8", "127.0.0.1", false},
      {"a network of a few bits", "127.0.0.0/30", "127.0.0.1", false},
      {"a network beside it", "127.0.0.4/30", "127.0.0.1", true},
      {"a name does not exempt an address", "localhost", "127.0.0.1", true},
      {"the name itself", "whm.tavrell.test", "whm.tavrell.test", false},
      {"its domain", "tavrell.test", "whm.tavrell.test", false},
      {"its domain with dots around", ".TAVRELL.test.", "whm.tavrell.test", false},
      {"the end of a label is no domain", "vrell.test", "whm.tavrell.test", true},
      {"a subdomain of the host", "a.whm.tavrell.test", "whm.tavrell.test", true},
      {"entries between blanks", "other.test\twhm.tavrell.test", "whm.tavrell.test", false},
      {"a port is not part of a name", "whm.tavrell.test:443", "whm.tavrell.test", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::HttpsServer server;
    testing_support::ConnectProxy proxy;  // tunnels to 127.0.0.1 only; a refusal is a route all the same
    testing_support::ScopedEnv viaProxy("HTTPS_PROXY", proxy.url().c_str());
    testing_support::ScopedEnv exempt("NO_PROXY", c.noProxy);
    url::Url url = url::Url::parse(server.url("/", c.host)).value();

    support::Result<std::string> said = ProxyFor(url);
    {
      Transport transport;
      (void)transport.Handshake(support::Context::Background(), url);
    }

    ASSERT_TRUE(said.ok()) << said.error().message();
    EXPECT_EQ(said.value(), c.proxied ? proxy.url() : "");
    EXPECT_EQ(proxy.targets().size(), c.proxied ? 1u : 0u);
  }
}

TEST(Route, IsDirectWithoutAProxyAndFailsForABrokenOne) {
  url::Url url = url::Url::parse("https://api.tavrell.test/").value();
  testing_support::ScopedEnv noProxy("HTTPS_PROXY", nullptr);
  testing_support::ScopedEnv noLowerProxy("https_proxy", nullptr);
  EXPECT_EQ(ProxyFor(url).value(), "");

  testing_support::ScopedEnv broken("HTTPS_PROXY", "ftp://proxy.test");
  EXPECT_FALSE(ProxyFor(url).ok());
}

TEST(Route, ShowsTheProxyWithoutItsUserInformation) {
  testing_support::ScopedEnv viaProxy("HTTPS_PROXY", "http://user:S3CRET@proxy.test:3128");
  testing_support::ScopedEnv exempt("NO_PROXY", nullptr);
  testing_support::ScopedEnv exemptLower("no_proxy", nullptr);

  EXPECT_EQ(ProxyFor(url::Url::parse("https://api.tavrell.test/").value()).value(), "http://proxy.test:3128");
}

}  // namespace
}  // namespace https
