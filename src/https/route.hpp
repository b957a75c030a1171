// Which way a request goes: straight to its host, or through the proxy the
// environment names. libcurl makes the choice from the settings the
// transport gives it (destination.hpp); this says beforehand what that
// choice will be, for an operator to see.
#pragma once

#include <string>
#include <string_view>

#include "support/error.hpp"
#include "url/url.hpp"

namespace https {

// True when the NO_PROXY value `noProxy` exempts `host` (a name, or an
// address without brackets) from the proxy, by libcurl's rules: "*" alone
// exempts every host; otherwise entries separated by commas (blanks around
// them ignored) name a host and its subdomains (one leading and one
// trailing dot ignored, letter case too: "example.com" and ".example.com"
// both exempt "a.example.com", never "badexample.com"), or, for a host that
// is an address, an address or a network in CIDR form ("10.0.0.0/8").
bool IsExemptFromProxy(std::string_view noProxy, std::string_view host);

// The proxy a request to `url` goes through, as its address without user
// information ("http://proxy.example:3128"); empty when it goes straight
// to the host. Fails as the transport would for a proxy variable that does
// not pass its check.
support::Result<std::string> ProxyFor(const url::Url& url);

}  // namespace https
