// Where tests find what the build made for them, and the tools they run.
#pragma once

#include <string>

namespace testing_support {

std::string CertsDir();     // ca.pem, server.{pem,key} and the others tests/make-test-certs lists
std::string FixturesDir();  // stand-in programs built from tests/fixtures
std::string BinaryPath();   // build/tavrell-cpanel-plugin
std::string OpenSslProgram();  // the openssl command
std::string GdbProgram();      // the debugger

}  // namespace testing_support
