// A proxy variable as the transport reads it: the address libcurl gets, the
// user information kept apart, and the values refused before libcurl sees
// them, shown without their user information.
#include "https/proxy_address.hpp"

#include <gtest/gtest.h>

namespace https {
namespace {

TEST(ProxyAddressTest, TakesWhatLibcurlTakesWithTheUserInformationApart) {
  struct Case {
    const char* value;
    const char* address;
    bool tls;
    const char* user;
    const char* password;
  };
  const Case cases[] = {
      {"proxy.example:3128", "http://proxy.example:3128", false, "", ""},
      {"HTTP://proxy.example:3128/", "http://proxy.example:3128", false, "", ""},
      {"https://u:p@proxy.example", "https://proxy.example", true, "u", "p"},
      {"http://us%65r:p%40ss%zz@[::1]:8080", "http://[::1]:8080", false, "user", "p@ss%zz"},
      {"http://user:pa/ss@word@proxy.example:3128", "http://proxy.example:3128", false, "user", "pa/ss@word"},
      {"http://token@proxy.example", "http://proxy.example", false, "token", ""},
      {"socks5h://proxy.example:1080", "socks5h://proxy.example:1080", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    support::Result<ProxyAddress> proxy = ParseProxyAddress("HTTPS_PROXY", c.value);
    ASSERT_TRUE(proxy.ok()) << proxy.error().message();
    EXPECT_EQ(proxy.value().address, c.address);
    EXPECT_EQ(proxy.value().tls, c.tls);
    EXPECT_EQ(proxy.value().user.Reveal(), c.user);
    EXPECT_EQ(proxy.value().password.Reveal(), c.password);
  }
}

TEST(ProxyAddressTest, RefusesWhatLibcurlWouldQuoteWithoutItsPassword) {
  const std::string R(secret::kRedacted);
  struct Case {
    const char* name;
    std::string value;
    std::string error;
  };
  const Case cases[] = {
      {"a port out of range", "http://u:pw@127.0.0.1:99999",
       "HTTPS_PROXY \"http://" + R + "@127.0.0.1:99999\": proxy port 99999 is out of range (1 to 65535)"},
      {"port zero", "http://127.0.0.1:0", "HTTPS_PROXY \"http://127.0.0.1:0\": proxy port 0 is out of range (1 to 65535)"},
      {"a port that is not a number", "u:pw@127.0.0.1:31x",
       "HTTPS_PROXY \"" + R + "@127.0.0.1:31x\": proxy port \"31x\" is not a number"},
      {"a trailing carriage return", "http://u:pw@127.0.0.1:3128\r",
       "HTTPS_PROXY \"http://" + R + "@127.0.0.1:3128\\r\": a proxy address must not contain control characters"},
      {"a misspelt scheme", "htttp://u:pw@127.0.0.1:3128",
       "HTTPS_PROXY \"htttp://" + R + "@127.0.0.1:3128\": unsupported proxy scheme \"htttp\""},
      {"no host", "http://u:pw@:3128", "HTTPS_PROXY \"http://" + R + "@:3128\": no proxy host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::Result<ProxyAddress> proxy = ParseProxyAddress("HTTPS_PROXY", c.value);
    ASSERT_FALSE(proxy.ok());
    EXPECT_EQ(proxy.error().message(), c.error);
  }
}

}  // namespace
}  // namespace https
