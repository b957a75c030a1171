/*
 * Reports where the trusted authorities would come from and how many certificates each place
 * holds. The choice goes through FindTrustSources, the same call TrustedAuthorities::Load makes,
 * and the bundle is really loaded to count its blocks, so both fail alike. Directories are only
 * listed by entry name.
 */
#include "trust/summary.hpp"

#include <memory>

#include "trust/pem_bundle.hpp"

namespace trust {

std::size_t TrustSummary::total() const {
  std::size_t sum = 0;
  for (const TrustPlace& place : places) sum += place.certificates;
  return sum;
}

support::Result<TrustSummary> SummarizeTrust(const TrustPlaces& places) {
  support::Result<TrustSources> sources = FindTrustSources(places);
  if (!sources.ok()) return sources.error();
  TrustSummary summary;
  summary.fromEnvironment = sources.value().fromEnvironment;
  if (const std::string& path = sources.value().bundle; !path.empty()) {
    support::Result<std::unique_ptr<PemBundle>> bundle = PemBundle::Load(path);
    if (!bundle.ok()) return support::Error::Wrap("trusted certificate authorities: ", bundle.error());
    summary.places.push_back({path, false, bundle.value()->size()});
  }
  // OpenSSL's list of directories, as the store takes it.
  const std::string& directories = sources.value().directory;
  // Empty pieces are skipped: "/a::/b" gives /a and /b, and an empty list never enters the loop.
  for (size_t start = 0; start < directories.size();) {
    size_t end = directories.find(':', start);
    if (end == std::string::npos) end = directories.size();
    if (end > start) {
      std::string path = directories.substr(start, end - start);
      summary.places.push_back({path, true, CountHashedCertificates(path)});
    }
    start = end + 1;
  }
  return summary;
}

}  // namespace trust
