// The check workflow against the stand-ins: the whmapi1 stand-in on PATH,
// the platform stand-in and a TLS server standing in for WHM's port, all on
// loopback, named through a private hosts file in a network of the test's
// own. Every case also holds the check to changing nothing: no request
// reaches the platform, whmapi1 is asked for the host name alone, and the
// token store stays as it was.
#include "commands/check.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "commands/validation_errors.hpp"
#include "testing/captured_output.hpp"
#include "testing/certs.hpp"
#include "testing/forked.hpp"
#include "testing/https_server.hpp"
#include "testing/paths.hpp"
#include "testing/private_hosts.hpp"
#include "testing/raw_servers.hpp"
#include "testing/scoped.hpp"
#include "testing/secrets.hpp"
#include "testing/standins.hpp"
#include "testing/temp_dir.hpp"

namespace commands {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing_support::CapturedOutput;
using testing_support::HttpsServer;
using testing_support::ScopedEnv;

// Set up during static initialization, before any test runs. A non-empty why() is the reason the
// private hosts file cannot be used, and SetUp then skips the test.
const auto* const kHosts = testing_support::PrivateHostsEnvironment::Add();
const std::string kPlatformHost = "platform.tavrell.test";  // the name of the "named" test certificate
const std::string kWhmHost = "whm.tavrell.test";            // one of the test names
const std::string kUnicodeHost = "b\u00fccher.tavrell.test";      // a host name with its A-label:
const std::string kUnicodeHostALabel = "xn--bcher-kva.tavrell.test";  // the name DNS and certificates hold
// Closes the guidance on the error output whenever WHM's certificate would be refused.
const std::string kAllowLine =
    "connect-server --allow-unsecure-connection lets the platform connect to this server all the same; "
    "this is not recommended.\n";

// validFor(1) gives "certificate valid for 1 more day"; other counts, 0 included, take the plural.
std::string validFor(int days) {
  return "certificate valid for " + std::to_string(days) + (days == 1 ? " more day" : " more days");
}

// The guidance block the platform's refusal prints for `problem`.
std::string guidanceFor(const std::string& problem) {
  // The text comes from the function under use itself, so comparing with it shows which guidance
  // was chosen, not that its wording is right. The certificate table therefore also spells out the
  // first line.
  CapturedOutput out;
  printAddressProblemHelp(out.writer(), problem);
  return out.text();
}

// A ready-made passing check, for the key and token functions that the options can carry.
Check fixed(const char* name, const char* detail) {
  return {name, CheckResult::Ok, detail};
}

// One run of the checks: the list returned, the lines printed as they went, and the guidance
// written to the error output.
struct Outcome {
  std::vector<Check> checks;
  std::string out;
  std::string err;
};

class CheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kHosts->why().empty()) GTEST_SKIP() << kHosts->why();
    // Only these names resolve. Tests that need an unknown name use one left out here, and the
    // Unicode host is listed by its A-label alone, so a lookup has to convert the name first.
    kHosts->setHosts("127.0.0.1 localhost " + kPlatformHost + " " + kWhmHost + " " + kUnicodeHostALabel + "\n");
    testing_support::UseTestAuthority();
    whm_.emplace();
    path_.emplace("PATH", (whm_->binDir() + ":" + std::getenv("PATH")).c_str());
    state_.emplace("FAKE_WHM_STATE", whm_->stateDir().c_str());
    hostname_.emplace("FAKE_WHM_HOSTNAME", kWhmHost.c_str());
    std::string certs = testing_support::CertsDir();
    // This certificate is made out to the platform's host name, which is why platformUrl() uses
    // that name and not 127.0.0.1.
    platform_.emplace("tvr-check-key-Q8", std::vector<std::string>{"--cert", certs + "/named.pem", "--key",
                                                                    certs + "/named.key"});
  }

  // The check seen from outside: it asked whmapi1 for the host name alone,
  // made no token and sent the platform nothing.
  void TearDown() override {
    if (!whm_) return;
    // The loop also passes when whmapi1 was never called, as happens with a missing PATH entry or
    // an ended context. Tests that care about the number of calls check it themselves.
    for (const std::string& call : whm_->calls()) EXPECT_EQ(call, "--output jsonpretty gethostname");
    EXPECT_TRUE(whm_->issued().empty());
    EXPECT_TRUE(whm_->tokens().empty());
    EXPECT_TRUE(platform_->records().empty()) << platform_->recordText();
  }

  std::string platformUrl() const {
    return "https://" + kPlatformHost + ":" + std::to_string(platform_->port()) + "/api/v1/";
  }

  // Leaves `key` and `token` unset, so a run with these options has neither line unless the test
  // adds the functions.
  CheckOptions options(int whmPort) const {
    CheckOptions opts;
    opts.baseUrl = platformUrl();
    opts.whmPort = whmPort;
    return opts;
  }

  // The captured text is read only after RunChecks has returned, so it holds everything the run
  // printed. The default context never ends.
  Outcome run(const CheckOptions& opts, const support::Context& ctx = support::Context::Background()) const {
    CapturedOutput out, err;
    Outcome r;
    r.checks = RunChecks(ctx, opts, out.writer(), err.writer());
    r.out = out.text();
    r.err = err.text();
    return r;
  }

  // The line of check `name` in `r`, "" when there is none.
  static std::string lineOf(const Outcome& r, const std::string& name) {
    // Returning "" for a missing check lets the caller's comparison fail with a readable message
    // instead of needing a test for presence first.
    for (const Check& check : r.checks) {
      if (check.name == name) return CheckLine(check);
    }
    return "";
  }

  std::optional<testing_support::FakeWhm> whm_;
  std::optional<ScopedEnv> path_, state_, hostname_;
  std::optional<testing_support::FakePlatform> platform_;
};

TEST(CheckLineTest, HasFixedColumns) {
  struct Case {
    Check check;
    std::string line;
  };
  // The result word fills four columns and the name fifteen, the length of "whm-certificate", each
  // followed by a blank. The detail thus starts after 21 characters on every line, whether the
  // name is "key" or the longest one.
  const Case cases[] = {
      {{"root", CheckResult::Ok, "running as root"}, "ok   root            running as root\n"},
      {{"whm-certificate", CheckResult::Warn, "expires"}, "warn whm-certificate expires\n"},
      {{"key", CheckResult::Fail, "none"}, "FAIL key             none\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(CheckLine(c.check), c.line);
  }
}

TEST_F(CheckTest, AllGood) {
  HttpsServer whmPort;
  CheckOptions opts = options(whmPort.port());
  opts.key = [](const support::Context&) { return fixed("key", "the lead's key check"); };
  opts.token = [](const support::Context&) { return fixed("token", "the lead's token check"); };
  std::string certs = testing_support::CertsDir();

  Outcome r = run(opts);

  // The whole output is compared, so a new line, a changed order or a reworded detail fails here
  // first. The days left are worked out from the certificate files, since they shrink as the test
  // certificates age.
  std::string expected =
      "ok   root            running as root\n"
      "ok   whmapi1         " + whm_->program() + " (through PATH), host name " + kWhmHost + "\n"
      "ok   key             the lead's key check\n"
      "ok   authorities     SSL_CERT_FILE " + certs + "/ca.pem (1 certificate)\n"
      "ok   platform        " + kPlatformHost + ":" + std::to_string(platform_->port()) +
      " (127.0.0.1), direct to 127.0.0.1, TLSv1.3, HTTP/2 not offered, " +
      validFor(testing_support::CertDaysLeft(certs + "/named.pem")) + "\n"
      "ok   whm-certificate " + kWhmHost + ":" + std::to_string(whmPort.port()) + ", TLSv1.3, " +
      validFor(testing_support::CertDaysLeft(certs + "/server.pem")) + "\n"
      "ok   token           the lead's token check\n";
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
  // The list returned and the lines printed must tell the same story: formatting each check again
  // has to give the output exactly.
  std::string lines;
  for (const Check& check : r.checks) lines += CheckLine(check);
  EXPECT_EQ(lines, r.out);
  // The check stops after the TLS handshake and sends no HTTP request to WHM's port.
  EXPECT_EQ(whmPort.requests().size(), 0u);
  // The host name is needed for the whmapi1 line and again for the certificate, yet it is asked
  // for only once.
  EXPECT_EQ(whm_->calls().size(), 1u);
}

// Without the lead's functions the key and token lines are left out; one
// that throws is a FAIL line of its own, and the checks after it run.
TEST_F(CheckTest, RunsEveryCheckInItsOrder) {
  HttpsServer whmPort;
  struct Case {
    const char* name;
    // Decides on both functions: the cases have key and token together or neither.
    bool withKey;
    bool keyThrows;
    std::vector<std::string> lines;  // name and result word of each line
  };
  const Case cases[] = {
      {"without key and token", false, false,
       {"root ok", "whmapi1 ok", "authorities ok", "platform ok", "whm-certificate ok"}},
      {"with both", true, false,
       {"root ok", "whmapi1 ok", "key ok", "authorities ok", "platform ok", "whm-certificate ok", "token ok"}},
      {"a key check that throws", true, true,
       {"root ok", "whmapi1 ok", "key FAIL", "authorities ok", "platform ok", "whm-certificate ok", "token ok"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckOptions opts = options(whmPort.port());
    if (c.withKey) {
      opts.key = [&c](const support::Context&) -> Check {
        if (c.keyThrows) throw std::runtime_error("key file vanished");
        return fixed("key", "read");
      };
      opts.token = [](const support::Context&) { return fixed("token", "none yet"); };
    }

    Outcome r = run(opts);

    std::vector<std::string> lines;
    for (const Check& check : r.checks) {
      // Cuts the printed line at its first blank to get the bare result word: "FAIL key
      // internal error" gives "FAIL", so the entry becomes "key FAIL".
      lines.push_back(check.name + " " + CheckLine(check).substr(0, CheckLine(check).find(' ')));
    }
    EXPECT_EQ(lines, c.lines);
    if (c.keyThrows) {
      // The exception said "key file vanished", but the line must show only "internal error": the
      // text of an unexpected exception stays out of the output.
      EXPECT_EQ(lineOf(r, "key"), "FAIL key             internal error\n");
    }
  }
}

TEST_F(CheckTest, SaysHowThePlatformWouldJudgeWhmsCertificate) {
  testing_support::TempDir dir;
  // Half a day past whole days: the count is the same whenever the check runs.
  std::string soon = testing_support::IssueCertEndingIn(dir.path(), "soon", std::chrono::hours(5 * 24 + 12));
  // The intermediate ends after 84 hours, counted as 3 days, while the leaf it issues runs for 59
  // days. The leaf alone gives no reason to warn so soon, so the warning can only come from
  // looking at the whole chain. The intermediate has to be issued first, because its name becomes
  // the leaf's issuer.
  testing_support::CertRequest ending("Ending Intermediate", std::chrono::hours(3 * 24 + 12));
  ending.authority = true;
  testing_support::CertRequest underIt("under-it", std::chrono::hours(59 * 24 + 12));
  underIt.issuer = testing_support::IssueCert(dir.path(), ending);
  testing_support::CertRequest partialWildcard("partial", std::chrono::hours(90 * 24));
  // Read as a loose pattern, "w*" would cover "whm". The check must refuse it all the same,
  // because a wildcard counts only when it is the whole first label. The 90 days keep expiry out
  // of this case.
  partialWildcard.altNames = "DNS:w*.tavrell.test";
  struct Case {
    const char* name;
    std::string cert;
    const char* word;      // the result word, padded
    std::string line;      // after "<host>:<port>"
    std::string guidance;  // the problem whose guidance the platform's refusal prints; "" for none
    std::string firstGuidanceLine;
  };
  // The first three cases would be accepted, with or without a warning, and print no guidance. The
  // others would be refused, and each names the problem whose guidance must appear; the partial
  // wildcard shares its problem with the wrong name.
  const Case cases[] = {
      {"a good certificate", "server", "ok   ",
       ", TLSv1.3, " + validFor(testing_support::CertDaysLeft(testing_support::CertsDir() + "/server.pem")),
       "", ""},
      {"one about to expire", soon, "warn ", ", TLSv1.3, certificate expires in 5 days", "", ""},
      {"an authority of its chain about to expire", testing_support::IssueCert(dir.path(), underIt), "warn ",
       ", TLSv1.3, certificate valid for 59 more days, but \"Ending Intermediate\" of its chain expires in 3 days",
       "", ""},
      {"self-signed", "untrusted", "FAIL ", ", certificate would be refused: self-signed", "depthZeroSelfSignedCert",
       "This cPanel server has a self-signed certificate configured."},
      {"an untrusted authority", "unknown-leaf", "FAIL ", ", certificate would be refused: an untrusted authority",
       "selfSignedCertInChain", "This cPanel server certificate's CA is not trusted by Tavrell."},
      {"expired", "expired", "FAIL ", ", certificate would be refused: expired", "certHasExpired",
       "This cPanel server certificate has expired."},
      {"for another name", "wrong-name", "FAIL ", ", certificate would be refused: for another name",
       "errTlsCertAltnameInvalid", "The server's hostname or IP address does not match the certificate's altnames."},
      {"a partial wildcard", testing_support::IssueCert(dir.path(), partialWildcard), "FAIL ",
       ", certificate would be refused: for another name",
       "errTlsCertAltnameInvalid", "The server's hostname or IP address does not match the certificate's altnames."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a server of its own, so the port differs from round to round and the expected
    // line is built from it.
    HttpsServer whmPort(nullptr, {.cert = c.cert});
    std::string where = kWhmHost + ":" + std::to_string(whmPort.port());

    Outcome r = run(options(whmPort.port()));

    EXPECT_EQ(lineOf(r, "whm-certificate"), c.word + std::string("whm-certificate ") + where + c.line + "\n");
    // A warning leaves the error output empty; only a refusal writes there, the guidance first and
    // the line about --allow-unsecure-connection last.
    if (c.guidance.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_THAT(r.err, StartsWith(c.firstGuidanceLine + "\n"));
      EXPECT_EQ(r.err, guidanceFor(c.guidance) + kAllowLine);
    }
    EXPECT_EQ(whmPort.requests().size(), 0u);
  }
}

// TLS clients look the name up and compare it with the certificate's
// names by its A-label.
TEST_F(CheckTest, JudgesAUnicodeHostNameByItsALabel) {
  testing_support::TempDir dir;
  testing_support::CertRequest forALabel("unicode", std::chrono::hours(90 * 24 + 12));
  // The certificate holds the A-label and no other name, so comparing it with the Unicode spelling
  // would fail.
  forALabel.altNames = "DNS:" + kUnicodeHostALabel;
  HttpsServer whmPort(nullptr, {.cert = testing_support::IssueCert(dir.path(), forALabel)});
  // Replaces the fixture's host name until this test ends.
  ScopedEnv hostname("FAKE_WHM_HOSTNAME", kUnicodeHost.c_str());

  Outcome r = run(options(whmPort.port()));

  // The line shows the name as whmapi1 gave it; the A-label is used for the lookup and the
  // comparison but not shown. The certificate's 90 days and 12 hours count as 90.
  EXPECT_EQ(lineOf(r, "whm-certificate"),
            "ok   whm-certificate " + kUnicodeHost + ":" + std::to_string(whmPort.port()) + ", TLSv1.3, " + validFor(90) +
                "\n");
  EXPECT_EQ(r.err, "");
}

// The platform has no guidance of its own for it.
TEST_F(CheckTest, ACertificateNotYetValidPointsToTheClockAndTheGuide) {
  HttpsServer whmPort(nullptr, {.cert = "not-yet-valid"});

  Outcome r = run(options(whmPort.port()));

  EXPECT_EQ(lineOf(r, "whm-certificate"), "FAIL whm-certificate " + kWhmHost + ":" + std::to_string(whmPort.port()) +
                                              ", certificate would be refused: not yet valid\n");
  // The error output holds this advice in place of a guidance block, and still ends with the line
  // about --allow-unsecure-connection.
  EXPECT_EQ(r.err, "Check this server's clock, or install a certificate that is valid now. See " +
                       sslCertificateGuideUrl() + "\n" + kAllowLine);
}

TEST_F(CheckTest, WarnsWhenWhmCannotBeReachedFromHere) {
  struct Case {
    const char* name;
    const char* hostname;
    int port;
    std::string cause;
  };
  const int freePort = testing_support::FreePort();
  // Both cases use a port without a listener. The second never gets that far, because its name is
  // missing from the hosts file.
  const Case cases[] = {
      {"nothing listens", kWhmHost.c_str(), freePort,
       "Failed to connect to " + kWhmHost + " port " + std::to_string(freePort)},
      {"a name this server cannot resolve", "elsewhere.tavrell.test", freePort,
       "Could not resolve host: elsewhere.tavrell.test"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv hostname("FAKE_WHM_HOSTNAME", c.hostname);

    Outcome r = run(options(c.port));

    std::string line = lineOf(r, "whm-certificate");
    // A warning and not a failure: the platform connects from outside, so a connection that fails
    // from this server does not show that the platform's would. The start and the end are matched
    // separately because libcurl may add words of its own after the cause.
    EXPECT_THAT(line, StartsWith("warn whm-certificate " + std::string(c.hostname) + ":" + std::to_string(c.port) +
                                 " cannot be reached from this server (" + c.cause));
    EXPECT_THAT(line, EndsWith("); the platform connects from outside\n"));
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(CheckTest, FailsWhenWhmapi1CannotGiveAHostName) {
  testing_support::TempDir empty;
  HttpsServer whmPort;
  struct Case {
    const char* name;
    std::string path;  // PATH
    std::vector<std::pair<const char*, const char*>> env;
    std::string line;
  };
  // The three ways to end up without a host name: the program is not found, it runs and fails, or
  // it succeeds with an empty answer, which counts as a failure too.
  const Case cases[] = {
      {"not on PATH", empty.path(), {},
       "FAIL whmapi1         not found: exec: \"whmapi1\": executable file not found in $PATH\n"},
      {"it fails", whm_->binDir(), {{"FAKE_WHM_FAIL", "gethostname"}},
       "FAIL whmapi1         " + whm_->program() + " (through PATH) cannot run: get hostname: injected failure\n"},
      {"it answers an empty name", whm_->binDir(), {{"FAKE_WHM_HOSTNAME", ""}},
       "FAIL whmapi1         " + whm_->program() + " (through PATH) answers an empty host name\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv path("PATH", c.path.c_str());
    // Keeps the case's variables set until the end of the round; destroying the vector puts them
    // back.
    std::vector<std::unique_ptr<ScopedEnv>> env;
    for (const auto& [name, value] : c.env) env.push_back(std::make_unique<ScopedEnv>(name, value));

    Outcome r = run(options(whmPort.port()));

    EXPECT_EQ(lineOf(r, "whmapi1"), c.line);
    // Without a name there is nothing to connect to or compare, so this check fails at once
    // although a good server is listening. The platform check does not need the name and still
    // passes.
    EXPECT_EQ(lineOf(r, "whm-certificate"), "FAIL whm-certificate no host name to check: whmapi1 gave none\n");
    EXPECT_EQ(lineOf(r, "platform").substr(0, 5), "ok   ");
  }
}

TEST_F(CheckTest, TellsWhereThePlatformCannotBeReached) {
  HttpsServer whmPort;
  testing_support::ConnectProxy proxy;  // tunnels to 127.0.0.1 alone
  HttpsServer byAddress;                // a platform under the address the "server" certificate is for
  const std::string port = std::to_string(platform_->port());
  const std::string freePort = std::to_string(testing_support::FreePort());
  struct Case {
    const char* name;
    std::string baseUrl;
    std::optional<std::string> proxy;
    const char* noProxy;
    std::string line;  // the platform's line, up to where libcurl's own words start
    // How many CONNECT requests the proxy must see in this case, refused ones included: the 403
    // case counts 1.
    size_t tunnels;
  };
  const Case cases[] = {
      {"a name nobody resolves", "https://nowhere.tavrell.test/api/v1/", std::nullopt, nullptr,
       "FAIL platform        cannot resolve nowhere.tavrell.test: ", 0},
      {"nothing listens", "https://" + kPlatformHost + ":" + freePort + "/", std::nullopt, nullptr,
       "FAIL platform        " + kPlatformHost + ":" + freePort +
           " (127.0.0.1), direct: cannot connect: Failed to connect to " + kPlatformHost + " port " + freePort,
       0},
      {"a certificate for another name", "https://" + kWhmHost + ":" + port + "/", std::nullopt, nullptr,
       "FAIL platform        " + kWhmHost + ":" + port +
           " (127.0.0.1), direct: certificate refused: SSL certificate problem: hostname mismatch\n",
       0},
      {"a proxy that refuses the tunnel", platformUrl(), proxy.url(), nullptr,
       "FAIL platform        " + kPlatformHost + ":" + port + " (127.0.0.1), through the proxy " + proxy.url() +
           ": cannot connect: CONNECT tunnel failed, response 403\n",
       1},
      {"NO_PROXY exempts the platform", platformUrl(), proxy.url(), ".tavrell.test",
       "ok   platform        " + kPlatformHost + ":" + port + " (127.0.0.1), direct to 127.0.0.1, TLSv1.3", 0},
      {"through the proxy's tunnel", byAddress.url("/api/v1/"), proxy.url(), nullptr,
       "ok   platform        127.0.0.1:" + std::to_string(byAddress.port()) + " (127.0.0.1), through the proxy " +
           proxy.url() + ", TLSv1.3, HTTP/2 not offered, certificate valid for ",
       1},
      {"plain http", "http://127.0.0.1:" + freePort + "/", std::nullopt, nullptr,
       "FAIL platform        127.0.0.1:" + freePort + " (127.0.0.1), direct: a TLS handshake needs an https address\n",
       0},
      {"an address that is not a URL", "https://[::1/", std::nullopt, nullptr,
       "FAIL platform        cannot read the platform's address: ", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The proxy's list grows over all the cases, so only the difference belongs to this one.
    size_t tunnelsBefore = proxy.targets().size();
    ScopedEnv viaProxy("HTTPS_PROXY", c.proxy);
    ScopedEnv exempt("NO_PROXY", c.noProxy);
    CheckOptions opts = options(whmPort.port());
    opts.baseUrl = c.baseUrl;

    Outcome r = run(opts);

    EXPECT_THAT(lineOf(r, "platform"), StartsWith(c.line));
    EXPECT_EQ(proxy.targets().size() - tunnelsBefore, c.tunnels);
    EXPECT_EQ(lineOf(r, "whm-certificate").substr(0, 5), "ok   ") << "WHM is checked straight, whatever the proxy";
  }
  // Even through a working tunnel the check goes no further than the handshake.
  EXPECT_EQ(byAddress.requests().size(), 0u);
}

TEST_F(CheckTest, ShowsTheProxyWithoutItsPassword) {
  HttpsServer whmPort;
  testing_support::ConnectProxy proxy;
  // Takes the scheme off the proxy's address so that a user and password can be put in front of
  // the host.
  std::string hostAndPort = proxy.url().substr(std::string("http://").size());
  ScopedEnv viaProxy("HTTPS_PROXY", ("http://tavrell:S3CRET-proxy-pass@" + hostAndPort).c_str());

  Outcome r = run(options(whmPort.port()));

  // proxy.url() has no user or password, so finding it right after "through the proxy " shows that
  // both were removed. The ": " follows because this proxy refuses the tunnel, which makes it a
  // failure line.
  EXPECT_THAT(lineOf(r, "platform"), HasSubstr(", through the proxy " + proxy.url() + ": "));
  testing_support::ExpectNoSecrets({r.out, r.err}, testing_support::ShownForms("S3CRET-proxy-pass"));
}

TEST_F(CheckTest, FailsWithoutTrustedAuthorities) {
  HttpsServer whmPort;
  testing_support::TempDir dir;
  struct Case {
    const char* name;
    const char* file;
    const char* certDir;
    std::string authorities;
    std::string cause;  // of the handshakes; "" when they fail for want of an authority
  };
  // Kept in a variable of its own because the table stores only a pointer into it.
  std::string missing = dir.file("missing.pem");
  const Case cases[] = {
      {"a bundle that is not there", missing.c_str(), nullptr,
       "FAIL authorities     trusted certificate authorities: open " + missing + ": no such file or directory\n",
       "trusted certificate authorities: open " + missing + ": no such file or directory"},
      {"a directory without certificates", nullptr, dir.path().c_str(),
       "FAIL authorities     SSL_CERT_DIR " + dir.path() + " (0 certificates): no certificate to trust\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both variables are set for the round, which takes the place of the test authority that the
    // fixture's runs otherwise trust.
    ScopedEnv file("SSL_CERT_FILE", c.file);
    ScopedEnv certDir("SSL_CERT_DIR", c.certDir);

    Outcome r = run(options(whmPort.port()));

    EXPECT_EQ(lineOf(r, "authorities"), c.authorities);
    // A bundle that cannot be opened stops both connections with the same message as the
    // authorities line. An empty directory can be read, so the handshakes do start and fail when
    // no authority is found for the certificate.
    if (!c.cause.empty()) {
      EXPECT_THAT(lineOf(r, "platform"), EndsWith(", direct: " + c.cause + "\n"));
      EXPECT_EQ(lineOf(r, "whm-certificate"),
                "FAIL whm-certificate " + kWhmHost + ":" + std::to_string(whmPort.port()) + ": " + c.cause + "\n");
    } else {
      EXPECT_THAT(lineOf(r, "platform"), HasSubstr("certificate refused: SSL certificate problem: "));
      EXPECT_THAT(lineOf(r, "whm-certificate"), StartsWith("FAIL whm-certificate "));
    }
  }
}

// A run whose context has ended still gives every line, in order.
TEST_F(CheckTest, AnEndedContextFailsWhatNeedsIt) {
  HttpsServer whmPort;
  support::Context ended = support::Context::WithCancel();
  // Cancelled before the run starts, so no check gets a live context.
  ended.cancel();

  Outcome r = run(options(whmPort.port()), ended);

  std::vector<std::string> lines;
  for (const Check& check : r.checks) lines.push_back(CheckLine(check));
  // ElementsAre fixes the number of lines as well as their order. Root and authorities pass
  // because they do not depend on the context; the certificate line fails for want of a host name,
  // not because of the context.
  EXPECT_THAT(lines, ElementsAre(StartsWith("ok   root "), StartsWith("FAIL whmapi1 "), StartsWith("ok   authorities "),
                                 "FAIL platform        " + kPlatformHost + ":" + std::to_string(platform_->port()) +
                                     ": context canceled\n",
                                 "FAIL whm-certificate no host name to check: whmapi1 gave none\n"));
  // whmapi1 must not even be started once the context has ended.
  EXPECT_TRUE(whm_->calls().empty());
}

TEST_F(CheckTest, WarnsWhenNotRunningAsRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  // In a child of its own, which may give up root for good.
  testing_support::Forked child = testing_support::RunForked([](const testing_support::Report& report) {
    // The group goes first: after the user has changed, the process no longer has the right to
    // change its group. Real, effective and saved ids are all set, so there is no way back to
    // root. A failure is reported as text, which makes the comparison at the end fail and show it.
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) {
      report("cannot become nobody");
      return;
    }
    // Only the first check is read, and root is the first in the order. The options are empty and
    // the writers have no descriptor, since nothing printed here is looked at.
    Check root = RunChecks(support::Context::Background(), {}, support::Writer(-1), support::Writer(-1)).at(0);
    report(CheckLine(root));
  });

  // On a mismatch child.ending() is shown too, since the child may have ended before it could
  // report.
  EXPECT_EQ(child.report, "warn root            running as user 65534, not root: the WHM API token is made for root\n")
      << child.ending();
}

}  // namespace
}  // namespace commands
