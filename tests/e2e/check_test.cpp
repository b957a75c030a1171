// check from end to end: the built program against the whmapi1 stand-in,
// the platform stand-in and a TLS server on WHM's port 2087 of this test
// program's own loopback (the e2e programs run in a network of their own).
// Each case checks the lines and their order, the exit status, the
// guidance, the JSON result, and that nothing changed: no request reached
// the platform, no token was made.
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/certs.hpp"
#include "testing/child.hpp"
#include "testing/isolated_network.hpp"
#include "testing/log_lines.hpp"
#include "testing/paths.hpp"
#include "testing/program_test.hpp"
#include "testing/standins.hpp"
#include "testing/temp_dir.hpp"

namespace {

using nlohmann::json;
using testing_support::ChildResult;
using testing_support::FakePlatform;
using testing_support::FakeWhm;

const auto* const kCheckNetwork = testing_support::IsolatedNetworkEnvironment::Add();

const std::string kCheckKey = "tvr-check-key-W8m&2<v>";

// WHM's port on the host name the stand-in gives: only a network of our
// own lets a test listen there.
std::unique_ptr<FakePlatform> whmOnPort2087(const std::string& cert) {
  return std::make_unique<FakePlatform>(
      "unused", std::vector<std::string>{"--port", "2087", "--cert", testing_support::CertsDir() + "/" + cert + ".pem",
                                         "--key", testing_support::CertsDir() + "/" + cert + ".key"});
}

// "ok   root", "FAIL platform": each line's result and name.
std::vector<std::string> verdicts(const std::string& out) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    std::string line = out.substr(start, end - start);
    size_t nameEnd = line.find(' ', 5);
    lines.push_back(line.substr(0, 4) + " " + line.substr(5, nameEnd - 5));
    start = end + 1;
  }
  return lines;
}

class Check : public testing_support::ProgramTest {
 protected:
  Check() : ProgramTest({kCheckKey, "", "127.0.0.1", {}}) {}
};

TEST_F(Check, FindsWhatWouldKeepAServerFromConnectingAndChangesNothing) {
  if (!kCheckNetwork->why().empty()) GTEST_SKIP() << "the network could not be isolated: " << kCheckNetwork->why();
  const std::string root = geteuid() == 0 ? "ok   root" : "warn root";
  const std::string refusal =
      "This cPanel server has a self-signed certificate configured.\n"
      "It is not secure to use such a cPanel configuration and connect it to Tavrell.\n";
  struct Case {
    std::string name;
    std::string whmCert;       // empty: nothing listens on 2087
    std::string platformCert;  // empty: the trusted test server's
    bool leftToken;
    bool key;
    bool allowUnsecure;
    std::vector<std::string> verdicts;  // after root
    std::string fatal;                  // empty: exit status 0
    std::string guidanceStart;          // what standard error starts with
  };
  const std::vector<Case> cases = {
      {"ready to connect", "server", "", false, true, false,
       {"ok   whmapi1", "ok   key", "ok   authorities", "ok   platform", "ok   whm-certificate", "ok   token"}, "", ""},
      {"WHM's certificate is self-signed", "untrusted", "", false, true, false,
       {"ok   whmapi1", "ok   key", "ok   authorities", "ok   platform", "FAIL whm-certificate", "ok   token"},
       "1 of 7 checks failed: whm-certificate", refusal},
      {"WHM's port is closed here", "", "", false, true, false,
       {"ok   whmapi1", "ok   key", "ok   authorities", "ok   platform", "warn whm-certificate", "ok   token"}, "", ""},
      {"the platform's certificate is not trusted", "server", "untrusted", false, true, false,
       {"ok   whmapi1", "ok   key", "ok   authorities", "FAIL platform", "ok   whm-certificate", "ok   token"},
       "1 of 7 checks failed: platform", ""},
      {"a token is left", "server", "", true, true, false,
       {"ok   whmapi1", "ok   key", "ok   authorities", "ok   platform", "ok   whm-certificate", "warn token"}, "", ""},
      {"a self-signed certificate allowed", "untrusted", "", false, true, true,
       {"ok   whmapi1", "ok   key", "ok   authorities", "ok   platform", "warn whm-certificate", "ok   token"}, "", ""},
      {"no key", "server", "", false, false, false,
       {"ok   whmapi1", "FAIL key", "ok   authorities", "ok   platform", "ok   whm-certificate", "ok   token"},
       "1 of 7 checks failed: key", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshWhm();
    if (c.leftToken) leaveToken("Tavrell", {"list-accts"});
    std::vector<std::string> platformOptions;
    if (!c.platformCert.empty()) {
      platformOptions = {"--cert", testing_support::CertsDir() + "/" + c.platformCert + ".pem", "--key",
                         testing_support::CertsDir() + "/" + c.platformCert + ".key"};
    }
    FakePlatform platform(kCheckKey, platformOptions);
    std::unique_ptr<FakePlatform> whmPort = c.whmCert.empty() ? nullptr : whmOnPort2087(c.whmCert);
    std::vector<std::string> args = {"check", "--base-api-url", platform.baseUrl()};
    if (c.key) args.insert(args.end(), {"--api-key-file", dir_.write("key", kCheckKey + "\n", 0600)});
    if (c.allowUnsecure) args.push_back("--allow-unsecure-connection");

    for (bool asJson : {false, true}) {
      std::vector<std::string> argv = args;
      if (asJson) argv.push_back("--json");
      ChildResult r = run(argv);
      std::vector<std::string> want = {root};
      want.insert(want.end(), c.verdicts.begin(), c.verdicts.end());
      EXPECT_EQ(r.exitStatus, c.fatal.empty() ? 0 : 1) << r.err;
      if (!asJson) {
        EXPECT_EQ(verdicts(r.out), want) << r.out;
      }
      if (asJson) {
        json got = json::parse(r.out);
        EXPECT_EQ(got["command"], "check");
        EXPECT_EQ(got["ok"], c.fatal.empty());
        EXPECT_EQ(got["changed"], false);
        EXPECT_EQ(got["host"], "127.0.0.1");
        ASSERT_EQ(got["checks"].size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
          std::string word = got["checks"][i]["result"] == "fail" ? "FAIL" : got["checks"][i]["result"].get<std::string>();
          EXPECT_EQ(word + std::string(4 - word.size() + 1, ' ') + got["checks"][i]["name"].get<std::string>(),
                    want[i]);
        }
        if (!c.fatal.empty()) {
          EXPECT_EQ(got["error"], c.fatal);
        }
        // The lines went to standard error, standard output holds the result alone.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
      }
      if (!c.guidanceStart.empty()) {
        // Under --json the lines come first on standard error, then the guidance.
        size_t at = r.err.find(c.guidanceStart);
        EXPECT_EQ(at, asJson ? r.err.find("FAIL whm-certificate") + r.err.substr(r.err.find("FAIL whm-certificate")).find('\n') + 1 : 0u) << r.err;
        EXPECT_NE(r.err.find("--allow-unsecure-connection"), std::string::npos) << r.err;
      }
      if (!c.fatal.empty()) {
        EXPECT_NE(testing_support::LogFields(r.err).find(testing_support::FatalFields(c.fatal)), std::string::npos)
            << r.err;
      }
    }
    // Nothing changed: no request to the platform, no token made or taken.
    EXPECT_TRUE(platform.records().empty());
    EXPECT_TRUE(whm_->issued().empty());
    EXPECT_EQ(whm_->tokens().size(), c.leftToken ? 1u : 0u);
    for (const std::string& call : whm_->calls()) {
      EXPECT_TRUE(call == "--output jsonpretty gethostname" || call == "--output jsonpretty api_token_list") << call;
    }
  }
}

}  // namespace
