/*
 * Chooses the bundle and directory of trusted authorities and hands them to an OpenSSL store.
 * FindTrustSources settles the paths, from the environment or else from the given candidates;
 * TrustedAuthorities::Load keeps that choice and the indexed bundle, and AddTo then registers both
 * with a store. Load has to come before AddTo, which otherwise finds nothing to add and still
 * reports success. The directory helpers share one test for hashed names.
 */
#include "trust/trust.hpp"

#include <dirent.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string_view>

#include "support/format.hpp"

namespace trust {

namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable becomes an empty string, since building a std::string from null is
  // undefined; callers cannot tell unset from empty.
  return value != nullptr ? value : "";
}

bool isRegularFile(const std::string& path) {
  // stat follows symbolic links, so a link to a bundle counts and a dangling one does not.
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// <8 lower-case hex digits>.<digits>: how OpenSSL names a certificate in a
// hashed directory (a CRL's is .r<digits>).
bool isHashedName(std::string_view name) {
  // Ten characters is the shortest match, eight digits, the dot and one more digit: "0a1b2c3d.0"
  // passes, "0a1b2c3d." and "0a1b2c3d.r0" do not.
  if (name.size() < 10 || name[8] != '.') return false;
  for (char c : name.substr(0, 8)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  for (char c : name.substr(9)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

const TrustPlaces& SystemTrustPlaces() {
  static const TrustPlaces places{
      {
          "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu
          "/etc/pki/tls/certs/ca-bundle.crt",                   // Enterprise Linux
          "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // Enterprise Linux
          "/etc/ssl/ca-bundle.pem",                             // SUSE
          "/etc/ssl/cert.pem",                                  // Alpine
      },
      {"/etc/ssl/certs"},
  };
  return places;
}

bool IsHashedDirectory(const std::string& path) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(path.c_str()), closedir);
  if (dir == nullptr) return false;
  while (const dirent* entry = readdir(dir.get())) {
    if (isHashedName(entry->d_name)) return true;
  }
  return false;
}

std::size_t CountHashedCertificates(const std::string& path) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(path.c_str()), closedir);
  if (dir == nullptr) return 0;
  std::size_t count = 0;
  while (const dirent* entry = readdir(dir.get())) {
    if (isHashedName(entry->d_name)) ++count;
  }
  return count;
}

support::Result<TrustSources> FindTrustSources(const TrustPlaces& places) {
  TrustSources sources{environment("SSL_CERT_FILE"), environment("SSL_CERT_DIR")};
  sources.fromEnvironment = !sources.bundle.empty() || !sources.directory.empty();
  // Environment paths are returned unchecked, and setting one variable alone leaves the other
  // source empty instead of filling it from `places`.
  if (sources.fromEnvironment) return sources;
  for (const std::string& bundle : places.bundles) {
    if (isRegularFile(bundle)) {
      sources.bundle = bundle;
      break;
    }
  }
  for (const std::string& directory : places.directories) {
    if (IsHashedDirectory(directory)) {
      sources.directory = directory;
      break;
    }
  }
  if (sources.bundle.empty() && sources.directory.empty()) {
    return support::Error::New("no trusted certificate authorities: no bundle (looked for " +
                               support::Joined(places.bundles) + ") and no hashed certificate directory (looked at " +
                               support::Joined(places.directories) + "); set SSL_CERT_FILE or SSL_CERT_DIR");
  }
  return sources;
}

TrustedAuthorities::TrustedAuthorities(TrustPlaces places) : places_(std::move(places)) {}

support::Error TrustedAuthorities::Load() {
  if (loaded_) return loadError_;
  // Set before the work, so that a failure is remembered as well and later calls return it without
  // touching the files again.
  loaded_ = true;
  support::Result<TrustSources> sources = FindTrustSources(places_);
  if (!sources.ok()) return loadError_ = sources.error();
  sources_ = sources.value();
  if (!sources_.bundle.empty()) {
    support::Result<std::unique_ptr<PemBundle>> bundle = PemBundle::Load(sources_.bundle);
    if (!bundle.ok()) return loadError_ = support::Error::Wrap("trusted certificate authorities: ", bundle.error());
    bundle_ = std::move(bundle).value();
  }
  return {};
}

support::Error TrustedAuthorities::AddTo(X509_STORE* store) {
  if (bundle_ != nullptr) {
    if (support::Error err = bundle_->AddTo(store); !err.ok()) return err;
  }
  if (!sources_.directory.empty()) {
    // Added after the bundle because OpenSSL asks its lookups in the order they were added. The
    // store owns the lookup, so nothing is freed here on failure.
    X509_LOOKUP* lookup = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
    if (lookup == nullptr || X509_LOOKUP_add_dir(lookup, sources_.directory.c_str(), X509_FILETYPE_PEM) != 1) {
      return support::Error::New("cannot add the certificate directory " + sources_.directory + " to OpenSSL's store");
    }
  }
  return {};
}

}  // namespace trust
