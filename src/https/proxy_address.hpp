// A proxy variable's value, read and checked before libcurl sees it.
//
// The value names a proxy as libcurl reads one: "[scheme://][user[:password]@]host[:port][/]",
// plain http without a scheme. Its user information is a secret: it
// reaches libcurl only through the options made for it, never inside the
// address, whose copy libcurl quotes in its errors; and a value refused
// here is shown with it as "*** REDACTED ***".
#pragma once

#include <string>
#include <string_view>

#include "secret/string.hpp"
#include "support/error.hpp"

namespace https {

struct ProxyAddress {
  std::string address;  // "scheme://host[:port]", without user information
  bool tls = false;     // https://: the proxy's own TLS handshake comes before the tunnel
  // Decoded from the user information; both empty when there is none.
  secret::String user;
  secret::String password;
};

// The proxy `value` of the variable `name`. Fails for a control character
// anywhere in it (a line end carried over from a file), a scheme libcurl
// does not speak to a proxy, no host, or a port that is not a number from 1
// to 65535; the message names the variable and shows the value without its
// user information.
support::Result<ProxyAddress> ParseProxyAddress(std::string_view name, std::string_view value);

}  // namespace https
