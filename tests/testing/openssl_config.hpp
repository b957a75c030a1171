// OpenSSL configurations for tests that prove a program never reads one.
#pragma once

#include <string>

#include "testing/temp_dir.hpp"

namespace testing_support {

// Writes, as `dir`/openssl.cnf, a configuration under which OpenSSL finds
// no algorithm at all: a process that reads it can neither hash nor finish
// a TLS handshake. Returns its path, for OPENSSL_CONF.
std::string WriteCripplingOpenSslConfig(const TempDir& dir);

}  // namespace testing_support
