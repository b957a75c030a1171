// Where the trusted authorities come from and how many there are, as an
// operator checks them when a handshake is refused for want of one.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "support/error.hpp"
#include "trust/trust.hpp"

namespace trust {

struct TrustPlace {
  std::string path;
  bool directory = false;  // a hashed directory; else a bundle
  std::size_t certificates = 0;
};

struct TrustSummary {
  bool fromEnvironment = false;  // SSL_CERT_FILE or SSL_CERT_DIR named them
  std::vector<TrustPlace> places;  // the bundle first, then each directory
  std::size_t total() const;
};

// The places FindTrustSources chooses among `places`, each with the
// certificates it holds: the bundle's certificate blocks, each directory's
// hashed entries. Fails as a transport would fail to load them: no place
// at all, or a bundle that cannot be read or holds no certificate. A
// directory without certificates counts 0.
support::Result<TrustSummary> SummarizeTrust(const TrustPlaces& places = SystemTrustPlaces());

}  // namespace trust
