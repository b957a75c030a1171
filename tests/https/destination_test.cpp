// Where the transport may send a request: schemes, plain http only to
// loopback, and which hosts count as the same for the bearer token.
#include "https/destination.hpp"

#include <gtest/gtest.h>

namespace https {
namespace {

// Each address has to parse first, even one without a scheme or a host, so the refusal is
// checkDestination's own. An empty message stands for no error.
TEST(DestinationTest, RefusesWhatTheTransportDoesNotGoTo) {
  struct Case {
    const char* url;
    const char* error;  // "" when the request may go
  };
  const Case cases[] = {
      {"https://api.example/v1/", ""},
      {"http://127.0.0.1:8080/", ""},
      {"http://[::1]/", ""},
      {"http://localhost/", ""},
      {"http://api.example/", "refusing plain http to a host that is not loopback; use https"},
      {"http://10.0.0.1/", "refusing plain http to a host that is not loopback; use https"},
      {"ftp://api.example/", "unsupported protocol scheme \"ftp\""},
      {"just/a/path", "unsupported protocol scheme \"\""},
      {"https:///no-host", "no host in request URL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    support::Result<url::Url> url = url::Url::parse(c.url);
    ASSERT_TRUE(url.ok()) << url.error().message();
    EXPECT_EQ(checkDestination(url.value()).message(), c.error);
  }
}

// A plain suffix match is not enough: "badexample.com" ends in "example.com" but is another host,
// so the match must begin at a dot. The relation also runs one way, as a parent is not within its
// subdomain. Letter case is ignored.
TEST(DestinationTest, KeepsAuthorizationToTheHostAndItsSubdomains) {
  struct Case {
    const char* host;
    const char* base;
    bool want;
  };
  const Case cases[] = {
      {"example.com", "example.com", true},   {"EXAMPLE.com", "example.COM", true},
      {"a.example.com", "example.com", true}, {"a.b.example.com", "example.com", true},
      {"badexample.com", "example.com", false}, {"example.com", "a.example.com", false},
      {"example.com.evil", "example.com", false},
      {"", "example.com", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isSameHostOrSubdomain(c.host, c.base), c.want) << c.host << " in " << c.base;
  }
}

TEST(DestinationTest, OnlyLoopbackHostsMayUsePlainHttp) {
  struct Case {
    const char* host;
    bool want;
  };
  const Case cases[] = {
      {"localhost", true},   {"LocalHost", true},       {"127.0.0.1", true},        {"127.255.0.9", true},
      {"::1", true},         {"128.0.0.1", false},      {"10.0.0.1", false},        {"localhost.example", false},
      {"::2", false},        {"127.0.0.1.nip.io", false}, {"example.invalid", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isLoopbackHost(c.host), c.want) << c.host;
}

}  // namespace
}  // namespace https
