// The test certificates make-test-certs made: their text, and the name each
// takes in a hashed directory.
#pragma once

#include <chrono>
#include <string>
#include <utility>

namespace testing_support {

// <CertsDir()>/<name>.pem, its whole text.
std::string CertPem(const std::string& name);

// A certificate IssueCert makes, with the key of "server".
struct CertRequest {
  CertRequest(std::string name, std::chrono::seconds lifetime) : name(std::move(name)), lifetime(lifetime) {}

  std::string name;  // its files' name and its subject's common name
  std::chrono::seconds lifetime;  // it ends this long from now
  std::string altNames = "IP:127.0.0.1,IP:::1,DNS:localhost,DNS:whm.tavrell.test";  // the test names
  // <dir>/<name> of an authority IssueCert made, which signs it and follows
  // it in its .pem, as a server sends its chain; "" for the test authority.
  std::string issuer;
  bool authority = false;  // an intermediate authority instead of a server's certificate
};

// Issues `request`: <dir>/<name>.pem and <dir>/<name>.key. Returns
// <dir>/<name>, as HttpsServer's `cert` takes it. For lifetimes counted
// from the moment a test runs, which certificates made at build time cannot
// have. Throws when OpenSSL fails.
std::string IssueCert(const std::string& dir, const CertRequest& request);

// A certificate for the test names, signed by the test authority.
std::string IssueCertEndingIn(const std::string& dir, const std::string& name, std::chrono::seconds lifetime);

// When the first certificate of the PEM file at `path` ends, and the whole
// days from now until then as OpenSSL counts them. Throw when it holds no
// certificate.
std::chrono::system_clock::time_point CertNotAfter(const std::string& path);
int CertDaysLeft(const std::string& path);

// "<subject hash>.0": the name OpenSSL looks for in a hashed directory,
// for the first certificate of `pem`.
std::string HashedName(const std::string& pem);

}  // namespace testing_support
