// Who may use the page, and whether a change comes from the page itself.
#pragma once

#include <string>

#include "whm/request.hpp"

namespace whm {

// Where WHM keeps its resellers' privileges: "name:priv,priv,..." per line.
inline constexpr const char* kResellersFile = "/var/cpanel/resellers";

// Whether the WHM user `user` may see and do everything here: root, or a
// reseller whose line in `resellersFile` holds the privilege "all" (WHM's
// root-level privilege). Nobody else, and nobody when the file cannot be
// read: a page that runs as root grants nothing on a guess.
bool MayUse(const std::string& user, const std::string& resellersFile = kResellersFile);

// The address the page is served from, "https://" (or "http://" without
// HTTPS=on) and the Host header; empty without a Host header.
std::string OwnOrigin(const Request& request);

// Whether a change request comes from a page of this WHM: its Origin is the
// page's own, or, only when the browser sent no Origin, its Referer lies
// under it. "null" and other origins are refused, as is a request with
// neither header.
bool SameOrigin(const Request& request);

}  // namespace whm
