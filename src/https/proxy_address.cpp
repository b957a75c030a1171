#include "https/proxy_address.hpp"

#include <algorithm>
#include <array>

#include "secret/wiped_string.hpp"
#include "support/format.hpp"

namespace https {

namespace {

// The schemes libcurl takes for a proxy.
constexpr std::array<std::string_view, 6> kSchemes = {"http", "https", "socks4", "socks4a", "socks5", "socks5h"};

// Where the parts of a value lie. Everything up to the last "@" after the
// scheme is user information, so that a password with an unencoded "/" or
// "@" in it is still taken whole and never shown.
struct Parts {
  std::string_view scheme;    // empty: none written
  std::string_view userinfo;  // without "@"
  bool hasUserinfo = false;
  std::string_view hostport;
  std::string_view rest;      // path, query or fragment
};

Parts split(std::string_view value) {
  Parts parts;
  std::string_view remaining = value;
  if (std::size_t sep = remaining.find("://"); sep != std::string_view::npos) {
    parts.scheme = remaining.substr(0, sep);
    remaining.remove_prefix(sep + 3);
  }
  if (std::size_t at = remaining.rfind('@'); at != std::string_view::npos) {
    parts.userinfo = remaining.substr(0, at);
    parts.hasUserinfo = true;
    remaining.remove_prefix(at + 1);
  }
  std::size_t end = std::min(remaining.find_first_of("/?#"), remaining.size());
  parts.hostport = remaining.substr(0, end);
  parts.rest = remaining.substr(end);
  return parts;
}

// The value as a message shows it: quoted, its user information redacted.
std::string shown(std::string_view value) {
  Parts parts = split(value);
  std::string text;
  if (!parts.scheme.empty() || value.find("://") != std::string_view::npos) {
    text.append(parts.scheme);
    text.append("://");
  }
  if (parts.hasUserinfo) {
    text.append(secret::kRedacted);
    text.push_back('@');
  }
  text.append(parts.hostport);
  text.append(parts.rest);
  return support::Quote(text);
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoded as libcurl decodes user information: "%" and two
// hexadecimal digits is a byte, anything else stays as it is.
secret::String decoded(std::string_view text) {
  secret::WipedString out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return secret::String(std::move(out));
}

// The port of "host", "host:port", "[v6]" or "[v6]:port": empty when none.
std::string_view portOf(std::string_view hostport, std::string_view& host) {
  std::size_t close = hostport.front() == '[' ? hostport.find(']') : 0;
  std::size_t colon = hostport.find(':', close == std::string_view::npos ? hostport.size() : close);
  host = hostport.substr(0, colon);
  if (colon == std::string_view::npos) return {};
  return hostport.substr(colon + 1);
}

}  // namespace

support::Result<ProxyAddress> ParseProxyAddress(std::string_view name, std::string_view value) {
  auto fault = [&](const std::string& why) {
    return support::Error::New(std::string(name) + " " + shown(value) + ": " + why);
  };
  if (std::any_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    return fault("a proxy address must not contain control characters");
  }
  Parts parts = split(value);
  std::string scheme = parts.scheme.empty() ? "http" : lowerAscii(parts.scheme);
  if (std::find(kSchemes.begin(), kSchemes.end(), scheme) == kSchemes.end()) {
    return fault("unsupported proxy scheme " + support::Quote(parts.scheme));
  }
  std::string_view host;
  std::string_view port = parts.hostport.empty() ? std::string_view() : portOf(parts.hostport, host);
  if (host.empty()) return fault("no proxy host");
  if (!port.empty()) {
    if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return fault("proxy port " + support::Quote(port) + " is not a number");
    }
    std::string_view digits = port.substr(std::min(port.find_first_not_of('0'), port.size()));
    if (digits.empty() || digits.size() > 5 || std::stol(std::string(digits)) > 65535) {
      return fault("proxy port " + std::string(port) + " is out of range (1 to 65535)");
    }
  }

  ProxyAddress proxy;
  proxy.address = scheme + "://" + std::string(parts.hostport);
  proxy.tls = scheme == "https";
  if (parts.hasUserinfo) {
    std::size_t colon = parts.userinfo.find(':');
    proxy.user = decoded(parts.userinfo.substr(0, colon));
    if (colon != std::string_view::npos) proxy.password = decoded(parts.userinfo.substr(colon + 1));
  }
  return proxy;
}

}  // namespace https
