// The test certificates make-test-certs made: their text, and the name each
// takes in a hashed directory.
#pragma once

#include <string>

namespace testing_support {

// <CertsDir()>/<name>.pem, its whole text.
std::string CertPem(const std::string& name);

// "<subject hash>.0": the name OpenSSL looks for in a hashed directory,
// for the first certificate of `pem`.
std::string HashedName(const std::string& pem);

}  // namespace testing_support
