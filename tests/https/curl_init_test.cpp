// libcurl's initialisation: once, without OpenSSL's configuration, and only
// for runs that make a transport.
#include "https/curl_init.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "testing/child.hpp"
#include "testing/openssl_config.hpp"
#include "testing/paths.hpp"
#include "testing/scoped.hpp"
#include "testing/temp_dir.hpp"

namespace {

TEST(InitLibCurlTest, InitialisesOnceAndLibcurlWorks) {
  support::Error first = https::InitLibCurl();
  ASSERT_TRUE(first.ok()) << first.message();
  EXPECT_TRUE(https::InitLibCurl().ok());

  CURL* handle = curl_easy_init();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_URL, "https://127.0.0.1:1/"), CURLE_OK);
  curl_easy_cleanup(handle);
}

TEST(InitLibCurlTest, ReadsNoOpenSslConfiguration) {
  testing_support::TempDir dir;
  testing_support::ScopedEnv env("OPENSSL_CONF", testing_support::WriteCripplingOpenSslConfig(dir).c_str());
  // OpenSSL's own tool reads it and fails: the file does what it says.
  testing_support::ChildResult tool = testing_support::RunChild({testing_support::OpenSslProgram(), "dgst", "-sha256"},
                                                                {}, "text", std::chrono::seconds(30));
  ASSERT_NE(tool.exitStatus, 0) << tool.out;

  ASSERT_TRUE(https::InitLibCurl().ok());

  EVP_MD* sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  EXPECT_NE(sha256, nullptr);
  EVP_MD_free(sha256);
}

// Runs that end before any request must not set up TLS or libcurl: they
// neither pay for it nor depend on it. The program is static, so no loader
// can tell what it initialises; a debugger with a breakpoint on the entry
// of each initialisation can.
struct RunCase {
  std::string name;
  std::vector<std::string> args;
  std::vector<std::string> env;
  bool initialises;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class LibcurlInit : public ::testing::TestWithParam<RunCase> {};

TEST_P(LibcurlInit, HappensOnlyForATransport) {
  const RunCase& c = GetParam();
  testing_support::TempDir emptyBin;
  std::vector<std::string> argv{testing_support::GdbProgram(), "-nx", "-batch", "-ex", "set debuginfod enabled off",
                                "-ex", "set startup-with-shell off", "-ex", "break curl_global_init",
                                "-ex", "break OPENSSL_init_crypto", "-ex", "run", "--args",
                                testing_support::BinaryPath()};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  // The leak checker works by tracing the process itself, which it cannot
  // do under a debugger.
  // The lock connect-server takes lives in the test's folder, never in the
  // machine's /run/lock.
  std::vector<std::string> env{"TVR_API_KEY", "TVR_API_KEY_FILE", "DEBUGINFOD_URLS", "PATH=" + emptyBin.path(),
                               "TVR_LOCK_FILE=" + emptyBin.file("server.lock"), "ASAN_OPTIONS=detect_leaks=0"};
  env.insert(env.end(), c.env.begin(), c.env.end());
  testing_support::ChildResult r = testing_support::RunChild(argv, env, "", std::chrono::seconds(60));
  ASSERT_FALSE(r.timedOut);
  // "Breakpoint 2, 0x... in OPENSSL_init_crypto ()" when one was reached.
  bool stopped = std::regex_search(r.out, std::regex(R"(\nBreakpoint \d+, )"));
  bool exited = r.out.find("[Inferior 1 (process ") != std::string::npos;
  // Either the program reached a breakpoint or it ran to its end: proof
  // that the debugger ran it.
  ASSERT_TRUE(stopped || exited) << r.out << r.err;
  EXPECT_EQ(stopped, c.initialises) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, LibcurlInit,
    ::testing::Values(RunCase{"Version", {"--version"}, {}, false}, RunCase{"Help", {"--help"}, {}, false},
                      RunCase{"CommandHelp", {"connect-server", "--help"}, {}, false},
                      RunCase{"UnknownOption", {"--no-such-option"}, {}, false},
                      RunCase{"MissingKeyFile", {"connect-server", "--api-key-file", "/nonexistent/tavrell.key"}, {},
                              false},
                      // The client, and so its transport, is made before the
                      // first step (asking WHM, which is not there).
                      RunCase{"ConnectServer", {"connect-server"}, {"TVR_API_KEY=tvr-init-key"}, true}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return info.param.name; });

}  // namespace
