// src/trust/ owns the trusted certificate authorities: where they are
// found (trust.hpp), the lazily read bundle (pem_bundle.hpp) with its PEM
// block scan and DER subject reader, the file snapshot under it and the
// owners of OpenSSL objects. It uses OpenSSL and support/ only, no libcurl.
//
// The certificate authorities the transport trusts: where they are found,
// and how they reach OpenSSL.
//
// SSL_CERT_FILE (a bundle) and SSL_CERT_DIR (a hashed directory, or several
// separated by ":"), when either is set and not empty, name them, and
// nothing else is looked at. Otherwise the first bundle that exists among
// the system's usual places, and the system's certificate directory when it
// is hashed, that is, holds files named <8 hex digits>.<n> after the hash of
// their subject, the only way OpenSSL finds anything in a directory. (On
// Enterprise Linux /etc/ssl/certs leads to a directory without them.)
//
// A bundle and a directory combine as OpenSSL combines a CA file and a CA
// path: the store asks the bundle first and the directory only for a
// subject the bundle does not have. The bundle is read once and decoded
// lazily (pem_bundle.hpp), so trusting a bundle costs about what trusting
// a hashed directory costs.
#pragma once

#include <openssl/x509.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "support/error.hpp"
#include "trust/pem_bundle.hpp"

namespace trust {

// Where to look for the authorities, each list in order of preference.
struct TrustPlaces {
  std::vector<std::string> bundles;      // PEM files
  std::vector<std::string> directories;  // certificate directories
};

// Debian and Ubuntu, Enterprise Linux (AlmaLinux, Rocky, CloudLinux), SUSE
// and Alpine.
const TrustPlaces& SystemTrustPlaces();

struct TrustSources {
  std::string bundle;     // empty: none
  std::string directory;  // empty: none; several are separated by ":"
  bool fromEnvironment = false;  // SSL_CERT_FILE or SSL_CERT_DIR named them
};

// The authorities as described above, found among `places` when the
// environment names none. Fails when there are none.
support::Result<TrustSources> FindTrustSources(const TrustPlaces& places);

// True when `path` is a directory that holds an entry named
// <8 lower-case hex digits>.<decimal number>.
bool IsHashedDirectory(const std::string& path);

// How many entries of the directory `path` are named as above: the
// certificates OpenSSL can find there. 0 when it cannot be read.
std::size_t CountHashedCertificates(const std::string& path);

// One transport's authorities, found and read when first needed.
class TrustedAuthorities {
 public:
  explicit TrustedAuthorities(TrustPlaces places = SystemTrustPlaces());
  TrustedAuthorities(const TrustedAuthorities&) = delete;
  TrustedAuthorities& operator=(const TrustedAuthorities&) = delete;

  // Finds the authorities and reads the bundle on the first call; every
  // later call has the first one's outcome.
  support::Error Load();

  // Makes the loaded authorities the ones `store` trusts. The store must
  // die before this object does.
  support::Error AddTo(X509_STORE* store);

  // Where the loaded authorities were found; empty before a successful
  // Load().
  const TrustSources& sources() const { return sources_; }

 private:
  TrustPlaces places_;
  bool loaded_ = false;
  support::Error loadError_;
  TrustSources sources_;
  std::unique_ptr<PemBundle> bundle_;
};

}  // namespace trust
