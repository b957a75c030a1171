/*
 * Returns paths fixed at compile time: each function turns a macro, which the build must define,
 * into a string.
 */
#include "testing/paths.hpp"

namespace testing_support {

std::string CertsDir() { return TAVRELL_TEST_CERTS_DIR; }
std::string FixturesDir() { return TAVRELL_FIXTURES_DIR; }
std::string BinaryPath() { return TAVRELL_BINARY; }
std::string OpenSslProgram() { return TAVRELL_OPENSSL_PROGRAM; }
std::string GdbProgram() { return TAVRELL_GDB; }

}  // namespace testing_support
