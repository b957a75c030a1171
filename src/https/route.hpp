// Which way a request goes: straight to its host, or through the proxy the
// environment names. libcurl makes the choice from the settings the
// transport gives it (destination.hpp); this says beforehand what that
// choice will be, for an operator to see.
#pragma once

#include <string>

#include "https/destination.hpp"
#include "support/error.hpp"
#include "url/url.hpp"

namespace https {

// The proxy of `settings` that a request to `url` goes through, as its
// address without user information ("http://proxy.example:3128"); empty
// when it goes straight to the host (no proxy, or NO_PROXY exempts the
// host: no_proxy.hpp).
std::string ProxyUsed(const ProxySettings& settings, const url::Url& url);

// The same with the environment's settings (proxyFor). Fails as the
// transport would for a proxy variable that does not pass its check.
support::Result<std::string> ProxyFor(const url::Url& url);

}  // namespace https
