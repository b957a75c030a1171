/*
 * Foretells a request's proxy from settings alone, without connecting; settings that cannot be had
 * are an error, kept apart from the empty text for a direct route.
 */
#include "https/route.hpp"

#include "https/no_proxy.hpp"

namespace https {

std::string ProxyUsed(const ProxySettings& settings, const url::Url& url) {
  if (settings.proxy.address.empty() || BypassesProxy(url.hostname(), settings.noProxy)) return "";
  return settings.proxy.address;
}

support::Result<std::string> ProxyFor(const url::Url& url) {
  support::Result<ProxySettings> settings = proxyFor(url);
  if (!settings.ok()) return settings.error();
  return ProxyUsed(settings.value(), url);
}

}  // namespace https
