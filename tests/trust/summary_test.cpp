// The summary of the trusted authorities: the places FindTrustSources
// chooses, each with its count, from the environment or among the places
// given for the system.
#include "trust/summary.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/certs.hpp"
#include "testing/paths.hpp"
#include "testing/scoped.hpp"
#include "testing/temp_dir.hpp"

namespace trust {
namespace {

using testing_support::CertPem;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// "path:directory:count" for each place, "env" or "system" first.
std::string described(const TrustSummary& summary) {
  std::string text = summary.fromEnvironment ? "env" : "system";
  for (const TrustPlace& place : summary.places) {
    text += " " + place.path + (place.directory ? ":dir:" : ":bundle:") + std::to_string(place.certificates);
  }
  return text;
}

TEST(TrustSummary, NamesEachPlaceWithItsCertificates) {
  TempDir dir;
  // Two certificates followed by text that is no PEM block. The table expects a count of 2 for
  // this file, so the trailing text is neither counted nor treated as a failure.
  std::string bundle = dir.write("bundle.pem", CertPem("ca") + CertPem("unknown-ca") + "not a certificate\n");
  std::string hashed = dir.path() + "/hashed";
  std::string other = dir.path() + "/other";
  std::string plain = dir.path() + "/plain";
  for (const std::string& d : {hashed, other, plain}) ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
  for (const char* cert : {"ca", "unknown-ca", "twin-1"}) {
    dir.write("hashed/" + testing_support::HashedName(CertPem(cert)), CertPem(cert));
  }
  dir.write("hashed/ca-certificates.crt", CertPem("ca"));  // not a hashed name
  dir.write("other/" + testing_support::HashedName(CertPem("ca")), CertPem("ca"));
  // The same certificate under a name that is not hashed. Named by SSL_CERT_DIR, this directory is
  // still listed, with a count of 0; among the system's places it is passed over in favour of the
  // hashed one.
  dir.write("plain/ca.pem", CertPem("ca"));
  // The first entry of each list is one the search has to pass over: a missing file, and a
  // directory without hashed names. The expected "system" places are therefore the second entries.
  TrustPlaces system{{dir.file("missing.pem"), bundle}, {plain, hashed}};

  struct Case {
    const char* name;
    const char* file;  // SSL_CERT_FILE, nullptr: unset
    std::string certDir;  // SSL_CERT_DIR, "": unset
    TrustPlaces places;
    std::string summary;
  };
  const Case cases[] = {
      {"SSL_CERT_FILE alone", bundle.c_str(), "", system, "env " + bundle + ":bundle:2"},
      {"SSL_CERT_DIR alone", nullptr, hashed, system, "env " + hashed + ":dir:3"},
      {"several directories", nullptr, hashed + ":" + other, system,
       "env " + hashed + ":dir:3 " + other + ":dir:1"},
      {"both", bundle.c_str(), plain, system, "env " + bundle + ":bundle:2 " + plain + ":dir:0"},
      {"the system's first bundle and hashed directory", nullptr, "", system,
       "system " + bundle + ":bundle:2 " + hashed + ":dir:3"},
      {"the system's hashed directory alone", nullptr, "", TrustPlaces{{dir.file("missing.pem")}, {hashed}},
       "system " + hashed + ":dir:3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both variables are set or unset in each round, before SummarizeTrust runs, so that a value
    // from the surrounding environment cannot decide a case.
    ScopedEnv file("SSL_CERT_FILE", c.file);
    ScopedEnv directory("SSL_CERT_DIR", c.certDir.empty() ? nullptr : c.certDir.c_str());

    auto summary = SummarizeTrust(c.places);

    ASSERT_TRUE(summary.ok()) << summary.error().message();
    // Comparing one line of text checks the origin, the order of the places, their kind and their
    // counts together.
    EXPECT_EQ(described(summary.value()), c.summary);
  }
}

// As the transport would fail to load them.
TEST(TrustSummary, FailsWithoutAuthorities) {
  TempDir dir;
  std::string empty = dir.write("empty.pem", "");
  ScopedEnv directory("SSL_CERT_DIR", nullptr);
  struct Case {
    const char* name;
    const char* file;
    TrustPlaces places;
    std::string cause;
  };
  // The cases fail at different steps. In the first nothing is found: the file is missing and the
  // directory holds just empty.pem, which is no hashed name. In the second SSL_CERT_FILE has
  // already chosen the file, so the message names that file and not the places searched.
  const Case cases[] = {
      {"nowhere", nullptr, TrustPlaces{{dir.file("missing.pem")}, {dir.path()}},
       "no trusted certificate authorities: no bundle (looked for " + dir.file("missing.pem") +
           ") and no hashed certificate directory (looked at " + dir.path() + "); set SSL_CERT_FILE or SSL_CERT_DIR"},
      {"a bundle without certificates", empty.c_str(), {},
       "trusted certificate authorities: no certificate in " + empty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv file("SSL_CERT_FILE", c.file);

    EXPECT_EQ(SummarizeTrust(c.places).error().message(), c.cause);
  }
}

}  // namespace
}  // namespace trust
