// The static program on a system that offers it nothing but what it reads
// itself: a root holding the program, the whmapi1 stand-in (static too),
// /etc/hosts, /etc/resolv.conf, the trusted authorities where one family of
// systems keeps them, and the devices /dev/null, /dev/random and
// /dev/urandom. No C library, NSS module, OpenSSL or libcurl of this
// machine is there to lean on (fixtures/in_bare_root makes the root). The
// platform stand-in listens on this test program's own loopback under a
// name that only the root's /etc/hosts knows, and any question to a name
// server stays on that loopback. Under linux-3.10/ the root with the
// Enterprise Linux bundle alone is an Enterprise Linux 7 server's.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/certs.hpp"
#include "testing/child.hpp"
#include "testing/isolated_network.hpp"
#include "testing/log_lines.hpp"
#include "testing/paths.hpp"
#include "testing/secrets.hpp"
#include "testing/standins.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::ChildResult;
using testing_support::FakePlatform;
using testing_support::TempDir;

const auto* const kNetwork = testing_support::IsolatedNetworkEnvironment::Add();

const std::string kBareRootKey = "tvr-bare-root-key-H4s9";
const std::string kBareRootHost = "server.example.test";
const std::string kPlatformName = "platform.tavrell.test";  // the name of the "named" test certificate
const std::string kProgram = "/usr/bin/tavrell-cpanel-plugin";
const std::string kWhmState = "/var/lib/fake-whm";
constexpr int kNoNamespaces = 77;

// A file of the root: where it lies there, and what it holds.
struct RootFile {
  std::string path;
  std::string content;
};

// The root's files besides the two programs. The resolver's configuration
// names this loopback, where nothing answers.
std::vector<RootFile> etc(bool hostsKnowsPlatform, const std::vector<std::string>& authorities) {
  std::string hosts = "127.0.0.1 localhost\n";
  if (hostsKnowsPlatform) hosts += "127.0.0.1 " + kPlatformName + "\n";
  std::vector<RootFile> files = {{"/etc/hosts", hosts},
                                 {"/etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n"}};
  for (const std::string& path : authorities) files.push_back({path, testing_support::CertPem("ca")});
  return files;
}

// Puts `content` at the absolute `path` of the root.
void install(const TempDir& root, const std::string& path, const std::string& content, unsigned mode) {
  fs::create_directories(fs::path(root.path() + path).parent_path());
  root.write(path.substr(1), content, mode);
}

// Makes a root of `files`, the program and the stand-in.
void makeRoot(const TempDir& root, const std::vector<RootFile>& files) {
  install(root, kProgram, testing_support::ReadFile(testing_support::BinaryPath()), 0755);
  install(root, "/usr/sbin/whmapi1",
          testing_support::ReadFile(testing_support::FixturesDir() + "/fake_whmapi1"), 0755);
  fs::create_directories(root.path() + kWhmState);
  for (const RootFile& file : files) install(root, file.path, file.content, 0644);
}

// Runs the program with `args` inside `root`, with `input` on standard
// input; `launch` comes first on the command line (another launcher and its
// arguments, in_bare_root's options).
ChildResult runInRoot(const TempDir& root, const std::vector<std::string>& args, const std::string& input = "",
                      std::vector<std::string> launch = {testing_support::FixturesDir() + "/in_bare_root"}) {
  launch.insert(launch.end(), {root.path(), kProgram});
  launch.insert(launch.end(), args.begin(), args.end());
  return testing_support::RunChildIn(
      {"PATH=/usr/sbin:/usr/bin", "FAKE_WHM_STATE=" + kWhmState, "FAKE_WHM_HOSTNAME=" + kBareRootHost}, launch,
      input);
}

std::string baseUrlOf(const FakePlatform& platform) {
  return "https://" + kPlatformName + ":" + std::to_string(platform.port()) + "/api/v1/";
}

// Runs connect-server inside a root made of `files`, the program and the
// stand-in, against `platform`, with the key on standard input.
ChildResult connectInBareRoot(const TempDir& root, const std::vector<RootFile>& files, const FakePlatform& platform) {
  makeRoot(root, files);
  return runInRoot(root, {"connect-server", "--api-key-file", "-", "--base-api-url", baseUrlOf(platform)},
                   kBareRootKey + "\n");
}

TEST(BareRoot, ConnectsWithEachSystemsAuthorities) {
  if (!kNetwork->why().empty()) GTEST_SKIP() << "the network could not be isolated: " << kNetwork->why();
  const std::string hashed = "/etc/ssl/certs/" + testing_support::HashedName(testing_support::CertPem("ca"));
  struct Case {
    std::string name;
    bool hostsKnowsPlatform;
    std::vector<std::string> authorities;
    bool connects;
  };
  const std::vector<Case> cases = {
      {"Enterprise Linux bundle", true, {"/etc/pki/tls/certs/ca-bundle.crt"}, true},
      {"Debian bundle", true, {"/etc/ssl/certs/ca-certificates.crt"}, true},
      {"Debian hashed directory", true, {hashed}, true},
      {"Debian bundle and hashed directory", true, {"/etc/ssl/certs/ca-certificates.crt", hashed}, true},
      // The controls: each of the root's files is what made the run work.
      {"no trusted authority", true, {}, false},
      {"a hosts file without the platform's name", false, {"/etc/pki/tls/certs/ca-bundle.crt"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform(kBareRootKey, {"--cert", testing_support::CertsDir() + "/named.pem", "--key",
                                    testing_support::CertsDir() + "/named.key", "--host", kPlatformName});
    TempDir root;
    ChildResult r = connectInBareRoot(root, etc(c.hostsKnowsPlatform, c.authorities), platform);
    if (r.exitStatus == kNoNamespaces) GTEST_SKIP() << r.err;

    std::vector<std::string> tokens = testing_support::ReadLines(root.path() + kWhmState + "/issued");
    if (c.connects) {
      EXPECT_EQ(r.exitStatus, 0) << r.err;
      EXPECT_EQ(r.out, "Server '" + kBareRootHost + "' successfully added to the tavrell.\n");
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(tokens.size(), 1u);
      std::vector<nlohmann::json> records = platform.records();
      ASSERT_EQ(records.size(), 2u);
      EXPECT_EQ(records[0]["endpoint"], "challenge");
      EXPECT_EQ(records[1]["endpoint"], "delivery");
      EXPECT_EQ(records[1]["status"], 200);
    } else {
      EXPECT_EQ(r.exitStatus, 1) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find("level=fatal"), std::string::npos) << r.err;
      EXPECT_TRUE(tokens.empty());
      EXPECT_TRUE(platform.records().empty());
    }
  }
}

}  // namespace

namespace {

// Enterprise Linux 7's kernel, 3.10, has no getrandom. Where it reports
// itself as 3.10, OpenSSL seeds from /dev/urandom once /dev/random is
// readable; where it reports a newer version (some containers and hybrid
// kernels do), OpenSSL would not, and the program's own seed source does
// the same in its place. Without the devices, nothing can seed TLS, and
// the program says why.
TEST(BareRoot, SeedsTlsOnAKernelWithoutGetrandom) {
  if (!kNetwork->why().empty()) GTEST_SKIP() << "the network could not be isolated: " << kNetwork->why();
  const std::string asLinux = testing_support::FixturesDir() + "/as_linux";
  ChildResult uname = testing_support::RunChild({asLinux, "3.10-new", "uname", "-r"});
  ASSERT_EQ(uname.exitStatus, 0) << uname.err;
  const std::string newVersion = uname.out.substr(0, uname.out.find('\n'));
  struct Case {
    std::string name;
    std::string kernel;  // as_linux's
    bool devices;        // /dev/random and /dev/urandom in the root
    std::string why;     // what keeps TLS from being seeded; "" when it is seeded
  };
  const std::vector<Case> cases = {
      {"3.10 as it reports itself: OpenSSL's own fallback", "3.10", true, ""},
      {"3.10 reporting a newer version: our seed source", "3.10-new", true, ""},
      {"3.10 reporting a newer version, without the devices", "3.10-new", false,
       "OpenSSL cannot seed its random generator: this kernel has no getrandom system call, and the version it "
       "reports (" + newVersion + ") keeps OpenSSL from its /dev/urandom fallback; open /dev/random: no such file "
       "or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform(kBareRootKey, {"--cert", testing_support::CertsDir() + "/named.pem", "--key",
                                         testing_support::CertsDir() + "/named.key", "--host", kPlatformName});
    TempDir root;
    makeRoot(root, etc(true, {"/etc/pki/tls/certs/ca-bundle.crt"}));
    std::vector<std::string> launch = {asLinux, c.kernel, testing_support::FixturesDir() + "/in_bare_root"};
    if (!c.devices) launch.push_back("--without-random");

    ChildResult check = runInRoot(root, {"check", "--base-api-url", baseUrlOf(platform)}, "", launch);
    ChildResult connect = runInRoot(
        root, {"connect-server", "--api-key-file", "-", "--base-api-url", baseUrlOf(platform)}, kBareRootKey + "\n",
        launch);
    if (check.exitStatus == kNoNamespaces) GTEST_SKIP() << check.err;

    size_t platformLine = check.out.find("\nok   platform ");
    if (c.why.empty()) {
      EXPECT_NE(platformLine, std::string::npos) << check.out;
      EXPECT_EQ(connect.exitStatus, 0) << connect.err;
      EXPECT_EQ(connect.out, "Server '" + kBareRootHost + "' successfully added to the tavrell.\n");
      EXPECT_EQ(platform.records().size(), 2u);
    } else {
      EXPECT_NE(check.out.find(c.why + "\n"), std::string::npos) << check.out;
      EXPECT_NE(check.out.find("\nFAIL platform "), std::string::npos) << check.out;
      EXPECT_EQ(connect.exitStatus, 1) << connect.err;
      EXPECT_EQ(testing_support::LogFields(connect.err),
                testing_support::FatalFields("Post \"" + baseUrlOf(platform) + "si/servers/challenge\": " + c.why));
      EXPECT_TRUE(platform.records().empty());
    }
    for (const std::string& shown : {check.out, check.err, connect.out, connect.err}) {
      EXPECT_EQ(shown.find("nsufficient randomness"), std::string::npos) << shown;
    }
    testing_support::ExpectNoSecrets({check.out, check.err, connect.out, connect.err}, {kBareRootKey});
  }
}

// Where the program finds whmapi1 when PATH does not lead to it: cPanel's
// own place, as cPanel tells CloudLinux users to run it; a relative PATH
// entry that leads to one is still refused, cPanel's copy or not.
TEST(BareRoot, FindsWhmapi1WhereCpanelPutsIt) {
  const std::string cpanels = "/usr/local/cpanel/bin/whmapi1";
  struct Case {
    std::string name;
    std::string path;                 // PATH
    std::vector<std::string> copies;  // where the stand-in lies
    int exitStatus;
    std::string errorEnd;  // the end of the fatal line; empty for none
  };
  const std::vector<Case> cases = {
      {"cPanel's place when PATH finds none", "/usr/sbin:/usr/bin", {cpanels}, 4, ""},
      {"PATH first", "/usr/sbin:/usr/bin", {"/usr/sbin/whmapi1", cpanels}, 4, ""},
      {"a relative entry is refused", ".:/usr/bin", {"/whmapi1", cpanels}, 1,
       "exec: \\\"whmapi1\\\": cannot run executable found relative to current directory\"\n"},
      {"nowhere", "/usr/sbin:/usr/bin", {}, 1, "exec: \\\"whmapi1\\\": executable file not found in $PATH\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    install(root, kProgram, testing_support::ReadFile(testing_support::BinaryPath()), 0755);
    for (const std::string& copy : c.copies) {
      install(root, copy, testing_support::ReadFile(testing_support::FixturesDir() + "/fake_whmapi1"), 0755);
    }
    fs::create_directories(root.path() + kWhmState);
    ChildResult r = testing_support::RunChildIn(
        {"PATH=" + c.path, "FAKE_WHM_STATE=" + kWhmState},
        {testing_support::FixturesDir() + "/in_bare_root", root.path(), kProgram, "status"});
    if (r.exitStatus == kNoNamespaces) GTEST_SKIP() << r.err;
    EXPECT_EQ(r.exitStatus, c.exitStatus) << r.err;
    std::vector<std::string> calls = testing_support::ReadLines(root.path() + kWhmState + "/calls.log");
    if (c.errorEnd.empty()) {
      EXPECT_EQ(calls, std::vector<std::string>{"--output jsonpretty api_token_list"});
    } else {
      EXPECT_TRUE(calls.empty());
      ASSERT_GE(r.err.size(), c.errorEnd.size());
      EXPECT_EQ(r.err.substr(r.err.size() - c.errorEnd.size()), c.errorEnd) << r.err;
    }
  }
}

}  // namespace
