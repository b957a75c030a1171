#include "https/route.hpp"

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <optional>

#include "https/destination.hpp"
#include "support/fold.hpp"

namespace https {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// An IPv4 or IPv6 address in network order, with its length in bits.
struct Address {
  unsigned char bytes[16] = {};
  int bits = 0;
};

std::optional<Address> parseAddress(std::string_view text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  std::string copy(text);
  Address address;
  if (inet_pton(AF_INET, copy.c_str(), address.bytes) == 1) {
    address.bits = 32;
  } else if (inet_pton(AF_INET6, copy.c_str(), address.bytes) == 1) {
    address.bits = 128;
  } else {
    return std::nullopt;
  }
  return address;
}

// `host` lies in the network `entry` ("addr" or "addr/bits"); a prefix of
// zero bits, or none, asks for the whole address, as libcurl reads it.
bool inNetwork(const Address& host, std::string_view entry) {
  int prefix = 0;
  if (size_t slash = entry.find('/'); slash != std::string_view::npos) {
    for (char c : entry.substr(slash + 1)) {
      if (c < '0' || c > '9' || prefix > 1000) return false;
      prefix = prefix * 10 + (c - '0');
    }
    entry = entry.substr(0, slash);
  }
  std::optional<Address> network = parseAddress(entry);
  if (!network || network->bits != host.bits || prefix > host.bits) return false;
  if (prefix == 0) prefix = host.bits;
  int whole = prefix / 8;
  if (std::memcmp(host.bytes, network->bytes, static_cast<size_t>(whole)) != 0) return false;
  int rest = prefix % 8;
  if (rest == 0) return true;
  auto mask = static_cast<unsigned char>(0xff << (8 - rest));
  return (host.bytes[whole] & mask) == (network->bytes[whole] & mask);
}

bool nameMatches(std::string_view name, std::string_view entry) {
  if (!entry.empty() && entry.back() == '.') entry.remove_suffix(1);
  if (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
  if (entry.empty()) return false;
  return isSameHostOrSubdomain(name, entry);
}

}  // namespace

bool IsExemptFromProxy(std::string_view noProxy, std::string_view host) {
  if (noProxy.empty()) return false;
  if (noProxy == "*") return true;
  std::optional<Address> address = parseAddress(host);
  if (!address && !host.empty() && host.back() == '.') host.remove_suffix(1);
  size_t at = 0;
  while (at < noProxy.size()) {
    while (at < noProxy.size() && (isBlank(noProxy[at]) || noProxy[at] == ',')) ++at;
    size_t end = at;
    while (end < noProxy.size() && !isBlank(noProxy[end]) && noProxy[end] != ',') ++end;
    std::string_view entry = noProxy.substr(at, end - at);
    at = end;
    if (entry.empty()) continue;
    if (address ? inNetwork(*address, entry) : nameMatches(host, entry)) return true;
  }
  return false;
}

support::Result<std::string> ProxyFor(const url::Url& url) {
  support::Result<ProxySettings> settings = proxyFor(url);
  if (!settings.ok()) return settings.error();
  if (settings.value().proxy.address.empty() || IsExemptFromProxy(settings.value().noProxy, url.hostname())) {
    return std::string();
  }
  return settings.value().proxy.address;
}

}  // namespace https
