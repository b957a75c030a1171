// Which responses are followed, and the request each one leads to.
#pragma once

#include <string>

#include "https/transfer.hpp"
#include "support/error.hpp"

namespace https {

// The tenth redirect response ends a call, so at most ten requests go out.
inline constexpr int kMaxRedirects = 10;

// 301, 302, 303, 307 and 308 are followed when they name a Location; other
// 3xx statuses are final.
bool isFollowed(int status);

// The request that the response `status` with `location` to `previous`
// leads to: after 301, 302 and 303 a GET without body, after 307 and 308
// the same method and body. Every header goes along except Authorization,
// which goes only while each hop stays on the host before it or goes to a
// subdomain of it, and never again once withheld. Referer names the
// previous URL (its "code" values redacted, without user information)
// unless the hop goes from https to http. Fails on a Location that is not
// a URL reference.
support::Result<Hop> nextHop(const Hop& previous, int status, const std::string& location);

}  // namespace https
