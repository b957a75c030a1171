/*
 * Decides from the URL and the environment alone, without resolving a name or opening a
 * connection. checkDestination relies on isLoopbackHost for plain http, and proxyFor gives the
 * proxy and its exceptions, reading the environment anew at each call.
 */
#include "https/destination.hpp"

#include <arpa/inet.h>

#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "support/fold.hpp"
#include "support/format.hpp"

namespace https {

namespace {

// The first of the names that holds a value that is not empty, and the
// value, where the environment holds it (a proxy's password is not copied);
// an empty value when none does. Valid until the environment changes.
std::pair<std::string_view, std::string_view> getenvAny(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return {name, value};
  }
  return {};
}

}  // namespace

support::Error checkDestination(const url::Url& url) {
  if (url.scheme != "https" && url.scheme != "http") {
    return support::Error::New("unsupported protocol scheme " + support::Quote(url.scheme));
  }
  if (url.hostname().empty()) return support::Error::New("no host in request URL");
  if (url.scheme == "http" && !isLoopbackHost(url.hostname())) {
    return support::Error::New("refusing plain http to a host that is not loopback; use https");
  }
  return {};
}

bool isSameHostOrSubdomain(std::string_view host, std::string_view base) {
  if (support::EqualFoldAscii(host, base)) return true;
  // Asks for at least one character before the dot and keeps the index below from wrapping. For
  // "a.example.com" and "example.com" the index is 13 - 11 - 1 = 1, the dot.
  if (base.empty() || host.size() <= base.size() + 1) return false;
  return host[host.size() - base.size() - 1] == '.' && support::EqualFoldAscii(host.substr(host.size() - base.size()), base);
}

bool isIpAddress(std::string_view hostname) {
  std::string text(hostname);
  // Large enough for either family's result; only whether the text parses counts.
  in6_addr address{};
  return inet_pton(AF_INET, text.c_str(), &address) == 1 || inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

bool isLoopbackHost(std::string_view hostname) {
  if (support::EqualFoldAscii(hostname, "localhost")) return true;
  std::string text(hostname);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

support::Result<ProxySettings> proxyFor(const url::Url& url) {
  ProxySettings settings;
  if (url.scheme != "https") return settings;
  // Copied into a string because the view lasts only until the environment changes. It is set
  // before the proxy is looked up, so it is returned even when there is none.
  settings.noProxy = std::string(getenvAny({"NO_PROXY", "no_proxy"}).second);
  auto [name, value] = getenvAny({"HTTPS_PROXY", "https_proxy"});
  if (value.empty()) return settings;
  support::Result<ProxyAddress> proxy = ParseProxyAddress(name, value);
  if (!proxy.ok()) return proxy.error();
  settings.proxy = std::move(proxy.value());
  return settings;
}

}  // namespace https
