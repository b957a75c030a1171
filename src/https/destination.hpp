// Where the transport may send a request, and through which proxy.
#pragma once

#include <string>
#include <string_view>

#include "https/proxy_address.hpp"
#include "support/error.hpp"
#include "url/url.hpp"

namespace https {

// Fails, before any byte is sent, for a URL the transport does not go to:
// a scheme other than https and http, no host, or plain http to a host
// that is not loopback (the bearer token and the delivered key must not
// cross the network in clear text).
support::Error checkDestination(const url::Url& url);

// True when `host` is `base` or a subdomain of it ("a.example.com" of
// "example.com", never "badexample.com"). Host names only, no ports;
// letter case does not matter.
bool isSameHostOrSubdomain(std::string_view host, std::string_view base);

// True for an IPv4 or IPv6 address (without brackets), as opposed to a name.
bool isIpAddress(std::string_view hostname);

// True for "localhost", 127.0.0.0/8 and ::1: the only hosts plain http may
// reach.
bool isLoopbackHost(std::string_view hostname);

// The proxy settings the transport uses for `url`. For https, those of the
// environment: HTTPS_PROXY or https_proxy (the upper-case name wins, an
// empty value counts as unset), checked by ParseProxyAddress, and
// NO_PROXY/no_proxy for exceptions. None for plain http, which goes to
// loopback hosts alone, where a proxy would reach its own loopback rather
// than ours (and carry the bearer token in clear text). Fails for a proxy
// variable that does not pass the check, whether or not NO_PROXY exempts
// the host: a broken setting is reported, not left to chance.
struct ProxySettings {
  ProxyAddress proxy;   // an empty address: no proxy
  std::string noProxy;  // empty: no exceptions
};
support::Result<ProxySettings> proxyFor(const url::Url& url);

}  // namespace https
