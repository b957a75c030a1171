// Whether NO_PROXY exempts a host, as libcurl decides it: the transport
// hands libcurl the list itself, and this tells the operator (the debug
// trace) which way a call went without asking libcurl.
#pragma once

#include <string_view>

namespace https {

// `noProxy` as libcurl reads it: entries separated by commas, spaces or
// tabs; a list that is "*" alone exempts every host; a name exempts itself
// and its subdomains (a leading and a trailing "." are ignored, and a
// trailing "." of the host), without regard to letter case; an address
// exempts itself, and an IPv4 address with "/bits" its network. `host` is
// the URL's host, an IPv6 address with or without its brackets.
bool BypassesProxy(std::string_view host, std::string_view noProxy);

}  // namespace https
