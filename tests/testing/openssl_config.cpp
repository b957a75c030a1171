/*
 * Writes a configuration whose default property query demands a provider named nowhere, so an
 * algorithm fetch under these defaults matches no implementation.
 */
#include "testing/openssl_config.hpp"

namespace testing_support {

std::string WriteCripplingOpenSslConfig(const TempDir& dir) {
  return dir.write("openssl.cnf",
                   "openssl_conf = openssl_init\n"
                   "[openssl_init]\n"
                   "alg_section = evp_properties\n"
                   "[evp_properties]\n"
                   "default_properties = \"provider=nowhere\"\n");
}

}  // namespace testing_support
