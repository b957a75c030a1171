// The program takes nothing from the system it runs on but files it reads
// itself: the built, static program against local stand-ins. It reads no
// OpenSSL configuration, and finds the names of /etc/hosts (c-ares reads
// the file) on a system whose nsswitch.conf names NSS modules, which only
// a dynamic program can load. (That no NSS is linked at all,
// tests/package/static_binary_test.sh checks.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/child.hpp"
#include "testing/https_server.hpp"
#include "testing/openssl_config.hpp"
#include "testing/paths.hpp"
#include "testing/standins.hpp"
#include "testing/temp_dir.hpp"

namespace {

using testing_support::ChildResult;
using testing_support::FakePlatform;
using testing_support::FakeWhm;
using testing_support::HttpsServer;
using testing_support::TempDir;

const std::string kStaticKey = "tvr-static-key-M3p7";
const std::string kStaticHost = "server.example.test";
const std::string kSuccess = "Server '" + kStaticHost + "' successfully added to the tavrell.\n";

class SelfContained : public ::testing::Test {
 protected:
  // Runs connect-server with the key in a 0600 file and `baseUrl`, behind
  // the command line `wrapper` when one is given.
  ChildResult connect(const std::string& baseUrl, const std::vector<std::string>& env = {},
                      std::vector<std::string> wrapper = {}) {
    std::string keyFile = dir_.write("key", kStaticKey + "\n", 0600);
    std::vector<std::string> argv = std::move(wrapper);
    argv.insert(argv.end(), {testing_support::BinaryPath(), "connect-server", "--api-key-file", keyFile,
                             "--base-api-url", baseUrl});
    std::vector<std::string> changes = testing_support::ProgramEnv(whm_, kStaticHost);
    changes.insert(changes.end(), env.begin(), env.end());
    return testing_support::RunChild(argv, changes);
  }

  TempDir dir_;
  FakeWhm whm_;
};

TEST_F(SelfContained, ReadsNoOpenSslConfiguration) {
  std::string config = testing_support::WriteCripplingOpenSslConfig(dir_);
  // OpenSSL's own tool reads it and fails: the file does what it says.
  ChildResult tool = testing_support::RunChild({testing_support::OpenSslProgram(), "dgst", "-sha256"},
                                               {"OPENSSL_CONF=" + config}, "text", std::chrono::seconds(30));
  ASSERT_NE(tool.exitStatus, 0) << tool.out;

  FakePlatform platform(kStaticKey, {"--scope", "list-accts"});
  ChildResult r = connect(platform.baseUrl(), {"OPENSSL_CONF=" + config});

  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, kSuccess);
  EXPECT_EQ(platform.records().size(), 2u);
}

// The name is the one the "wrong-name" certificate is for; under .invalid
// no name server knows it, so only the hosts file below can.
TEST_F(SelfContained, ReadsEtcHostsWhateverNsswitchSays) {
  const std::string name = "wrong-name.invalid";
  std::string hosts = dir_.write("hosts", "127.0.0.1 " + name + "\n", 0644);
  // As on Enterprise Linux: a module that only a dynamic program can load.
  std::string nsswitch = dir_.write("nsswitch.conf", "hosts: files dns myhostname\n", 0644);
  // Should the program ask a name server after all, the question stays here.
  std::string resolv = dir_.write("resolv.conf", "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n", 0644);
  // The files take the system's place in a mount namespace of the
  // program's own.
  std::vector<std::string> inNamespace = {
      "/usr/bin/env", "unshare", "--mount", "--", "/bin/sh", "-c",
      "mount --bind \"$1\" /etc/hosts && mount --bind \"$2\" /etc/nsswitch.conf && "
      "mount --bind \"$3\" /etc/resolv.conf && shift 3 && exec \"$@\"",
      "sh", hosts, nsswitch, resolv};
  ChildResult probe = testing_support::RunChild({"/usr/bin/env", "unshare", "--mount", "true"});
  if (probe.exitStatus != 0) GTEST_SKIP() << "cannot make a mount namespace: " << probe.err;

  HttpsServer platform(
      [&](const httplib::Request& req, httplib::Response& res) {
        if (req.path != "/api/v1/si/servers/challenge") return;
        nlohmann::json data = {{"callback_url", "https://" + name + ":" + std::to_string(platform.port()) + "/cb"},
                               {"challenge", "static-challenge"},
                               {"scope", {"list-accts"}}};
        res.set_content(nlohmann::json{{"data", data}}.dump(), "application/json");
      },
      {.cert = "wrong-name"});
  ChildResult r = connect(platform.url("/api/v1/", name), {}, inNamespace);

  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, kSuccess);
  EXPECT_EQ(platform.requests().size(), 2u);
}

}  // namespace
