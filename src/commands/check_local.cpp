// The checks of this server itself: the user, WHM's tool, the trusted
// authorities.
#include <unistd.h>

#include <string>

#include "commands/check_steps.hpp"
#include "cpanel/cli/cli.hpp"
#include "trust/summary.hpp"

namespace commands {
namespace {

std::string certificates(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " certificate" : " certificates");
}

// A bundle set by the environment reads "SSL_CERT_FILE /path/ca.pem (1 certificate)". The path
// comes from the place, while `fromEnvironment` holds for the whole summary.
std::string placeText(const trust::TrustPlace& place, bool fromEnvironment) {
  const char* source = place.directory ? (fromEnvironment ? "SSL_CERT_DIR" : "the system's hashed directory")
                                       : (fromEnvironment ? "SSL_CERT_FILE" : "the system's bundle");
  return std::string(source) + " " + place.path + " (" + certificates(place.certificates) + ")";
}

}  // namespace

// The effective user id decides, so a run through sudo counts as root. Another user is a warning,
// not a failure.
Check checkRoot() {
  uid_t uid = geteuid();
  if (uid == 0) return {"root", CheckResult::Ok, "running as root"};
  return {"root", CheckResult::Warn,
          "running as user " + std::to_string(uid) + ", not root: the WHM API token is made for root"};
}

// Finding the tool and running it are separate steps, so the detail tells "not found" from "cannot
// run". Every failure leaves the host name unset, and checkWhmCertificate then fails without a
// probe.
Whmapi1Verdict checkWhmapi1(const support::Context& ctx, const logging::DebugLine& debug) {
  support::Result<cli::Whmapi1Location> location = cli::FindWhmapi1();
  if (!location.ok()) return {{"whmapi1", CheckResult::Fail, "not found: " + location.error().message()}, {}};
  std::string where =
      location.value().path + (location.value().inPath ? " (through PATH)" : " (cPanel's own location)");
  support::Result<std::string> hostname = cli::GetHostname(ctx, debug);
  if (!hostname.ok()) {
    return {{"whmapi1", CheckResult::Fail, where + " cannot run: " + hostname.error().message()}, {}};
  }
  // An empty name must not be passed on: it would count as present in checkWhmCertificate, which
  // would go on with ":2087" as the place to reach.
  if (hostname.value().empty()) return {{"whmapi1", CheckResult::Fail, where + " answers an empty host name"}, {}};
  return {{"whmapi1", CheckResult::Ok, where + ", host name " + hostname.value()}, hostname.value()};
}

Check checkAuthorities() {
  support::Result<trust::TrustSummary> summary = trust::SummarizeTrust();
  if (!summary.ok()) return {"authorities", CheckResult::Fail, summary.error().message()};
  std::string detail;
  for (const trust::TrustPlace& place : summary.value().places) {
    detail += (detail.empty() ? "" : ", ") + placeText(place, summary.value().fromEnvironment);
  }
  // The total decides, not the single place: a bundle with 0 certificates beside a directory with
  // 3 is still Ok, and the detail lists both.
  if (summary.value().total() == 0) return {"authorities", CheckResult::Fail, detail + ": no certificate to trust"};
  return {"authorities", CheckResult::Ok, detail};
}

}  // namespace commands
