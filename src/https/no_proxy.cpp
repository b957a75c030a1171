/*
 * Tries the list's entries in order until one matches. BypassesProxy strips the host's brackets
 * once and cuts out each entry; matches trims the entry and picks the comparison: by network for
 * an IPv4 host, by name for everything else, IPv6 addresses included, which are thus compared as
 * text.
 */
#include "https/no_proxy.hpp"

#include <arpa/inet.h>

#include <cstdint>
#include <optional>
#include <string>

#include "support/fold.hpp"

namespace https {
namespace {

std::string_view unbracketed(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

std::optional<uint32_t> ipv4(std::string_view text) {
  in_addr addr{};
  if (inet_pton(AF_INET, std::string(text).c_str(), &addr) != 1) return std::nullopt;
  return ntohl(addr.s_addr);
}

bool inNetwork(std::string_view host, std::string_view entry) {
  size_t slash = entry.find('/');
  std::optional<uint32_t> address = ipv4(host);
  std::optional<uint32_t> network = ipv4(entry.substr(0, slash));
  if (!address || !network) return false;
  if (slash == std::string_view::npos) return *address == *network;
  std::string bitsText(entry.substr(slash + 1));
  // At most two digits, so std::stoi cannot overflow; an entry with nothing after the slash
  // matches no host.
  if (bitsText.empty() || bitsText.size() > 2 || bitsText.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  int bits = std::stoi(bitsText);
  if (bits > 32) return false;
  uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
  return (*address & mask) == (*network & mask);
}

bool matches(std::string_view host, std::string_view entry) {
  // "example.com." is a name as much as "example.com" is, on either side.
  if (!entry.empty() && entry.back() == '.') entry.remove_suffix(1);
  if (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  entry = unbracketed(entry);
  // Two separators in a row, as in "a, b", give an empty entry, which must match nothing.
  if (entry.empty()) return false;
  if (ipv4(host)) return inNetwork(host, entry);
  if (support::EqualFoldAscii(host, entry)) return true;
  // A subdomain: the name ends with "." and the entry.
  return host.size() > entry.size() && host[host.size() - entry.size() - 1] == '.' &&
         support::EqualFoldAscii(host.substr(host.size() - entry.size()), entry);
}

}  // namespace

bool BypassesProxy(std::string_view host, std::string_view noProxy) {
  if (noProxy == "*") return true;
  host = unbracketed(host);
  size_t start = 0;
  while (start < noProxy.size()) {
    size_t end = noProxy.find_first_of(", \t", start);
    if (end == std::string_view::npos) end = noProxy.size();
    std::string_view entry = noProxy.substr(start, end - start);
    if (matches(host, entry)) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace https
