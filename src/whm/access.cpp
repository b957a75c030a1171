/*
 * Answers two questions about a request: whether its user has full rights, and whether it was sent
 * from the page's own origin. The first reads the resellers file afresh on each call, the second
 * compares the request's headers with the origin built from its scheme and host.
 */
#include "whm/access.hpp"

#include <fstream>
#include <string_view>

#include "support/fold.hpp"
#include "support/space.hpp"

namespace whm {
namespace {

// Whether the comma-separated `privileges` hold `wanted`.
bool holds(std::string_view privileges, std::string_view wanted) {
  while (!privileges.empty()) {
    size_t comma = privileges.find(',');
    if (support::TrimSpace(privileges.substr(0, comma)) == wanted) return true;
    if (comma == std::string_view::npos) break;
    privileges.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

bool MayUse(const std::string& user, const std::string& resellersFile) {
  if (user == "root") return true;
  if (user.empty()) return false;
  std::ifstream file(resellersFile);
  std::string line;
  while (std::getline(file, line)) {
    std::string_view entry = line;
    size_t colon = entry.find(':');
    if (colon == std::string_view::npos || entry.substr(0, colon) != user) continue;
    // The first line that names the user decides; a later line for the same name is not read.
    return holds(entry.substr(colon + 1), "all");
  }
  return false;
}

std::string OwnOrigin(const Request& request) {
  if (request.host.empty()) return std::string();
  return (request.https ? "https://" : "http://") + request.host;
}

bool SameOrigin(const Request& request) {
  std::string own = OwnOrigin(request);
  if (own.empty()) return false;
  // Host names compare without regard to letter case; the scheme and the
  // port as they stand.
  if (request.origin) return support::EqualFoldAscii(*request.origin, own);
  if (!request.referer) return false;
  const std::string& referer = *request.referer;
  return referer.size() > own.size() && support::EqualFoldAscii(std::string_view(referer).substr(0, own.size()), own) &&
         referer[own.size()] == '/';
}

}  // namespace whm
