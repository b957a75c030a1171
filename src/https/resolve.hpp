// The addresses a host name stands for, found the way libcurl finds them
// here: by c-ares, which reads /etc/hosts and asks the name servers of
// /etc/resolv.conf itself, with no help from the C library.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/context.hpp"
#include "support/error.hpp"

namespace https {

// Every IPv4 and IPv6 address of `host`, each once, in the order libcurl
// would try them ("203.0.113.5", "2001:db8::5"); an address given as the
// host is its own answer. Waits at most `limit`, and less when `ctx` ends
// sooner. Fails when the name has no address, with c-ares' reason.
support::Result<std::vector<std::string>> ResolveHost(const support::Context& ctx, const std::string& host,
                                                       std::chrono::steady_clock::duration limit);

}  // namespace https
