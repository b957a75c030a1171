// connect-server under faults: the built program against a platform that
// breaks off, answers with a huge error, presents an untrusted certificate or
// cannot be found, a whmapi1 that floods its pipes or dies by a signal, and a
// user who interrupts the prompt. Every run must end with one clear fatal
// line and exit status 1 (or, for a signal at the prompt, by that signal),
// show no secret, and leave no token behind after a failed delivery.
//
// The whole program runs in a network namespace of its own with only
// loopback up, so names that must not resolve fail without a DNS query ever
// leaving the machine.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/child.hpp"
#include "testing/https_server.hpp"
#include "testing/isolated_network.hpp"
#include "testing/paths.hpp"
#include "testing/pty.hpp"
#include "testing/broken_server.hpp"
#include "testing/standins.hpp"
#include "testing/temp_dir.hpp"

namespace {

using testing_support::ChildResult;
using testing_support::FakeWhm;
using testing_support::HttpsServer;
using testing_support::BrokenServer;
using testing_support::TempDir;

const std::string kApiKey = "tvr-fault-key-J8s2Lq";
const std::string kChallenge = "fault-challenge-X9v4Kp";
const std::string kHost = "server.example.test";
const std::string kChallengePath = "/api/v1/si/servers/challenge";
constexpr size_t kHugeBody = 8 << 20;

std::string gIsolation = "not tried";

class IsolatedNetwork : public ::testing::Environment {
 public:
  void SetUp() override { gIsolation = testing_support::IsolateNetwork(); }
};
const ::testing::Environment* const kIsolated = ::testing::AddGlobalTestEnvironment(new IsolatedNetwork);

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The platform: answers the challenge with `callback` as the callback
// address, and every other request (the delivery) with `delivery`.
HttpsServer::Handler platform(const std::string& callback, std::function<void(httplib::Response&)> delivery = {}) {
  return [callback, delivery](const httplib::Request& req, httplib::Response& res) {
    if (req.path == kChallengePath) {
      nlohmann::json data = {{"callback_url", callback}, {"challenge", kChallenge}, {"scope", {"list-accts"}}};
      res.set_content(nlohmann::json{{"data", data}}.dump(), "application/json");
      return;
    }
    if (delivery) delivery(res);
  };
}

class Faults : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::UseTestAuthority(); }

  // The environment of every run: the stand-in whmapi1 (behind `wrapperBin`
  // when a case puts a faulty one in front), the test authority, no proxy,
  // no key in the environment.
  std::vector<std::string> environment(const std::string& wrapperBin = "") {
    std::vector<std::string> env = whm_->env();
    if (!wrapperBin.empty()) env[0] = "PATH=" + wrapperBin + ":" + env[0].substr(5);
    env.insert(env.end(), {"SSL_CERT_FILE=" + testing_support::CertsDir() + "/ca.pem", "SSL_CERT_DIR",
                           "TVR_API_KEY", "TVR_API_KEY_FILE", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY",
                           "http_proxy", "ALL_PROXY", "all_proxy", "FAKE_WHM_HOSTNAME=" + kHost});
    return env;
  }

  ChildResult connect(const std::string& baseUrl, const std::string& wrapperBin = "") {
    std::string keyFile = dir_.write("key", kApiKey + "\n", 0600);
    ChildResult r = testing_support::RunChild(
        {testing_support::BinaryPath(), "connect-server", "--api-key-file", keyFile, "--base-api-url", baseUrl},
        environment(wrapperBin), "", std::chrono::seconds(90));
    shown_.push_back(r.out);
    shown_.push_back(r.err);
    return r;
  }

  // A whmapi1 in front of the stand-in that runs `script` (sh) for the
  // function `function` and hands every other call to the stand-in.
  std::string faultyWhm(const std::string& function, const std::string& script) {
    mkdir(dir_.file("bin").c_str(), 0700);
    dir_.write("bin/whmapi1",
               "#!/bin/sh\nif [ \"$3\" = " + function + " ]; then\n" + script + "\nfi\nexec '" + whm_->program() +
                   "' \"$@\"\n",
               0700);
    return dir_.file("bin");
  }

  // One non-terminal fatal line whose message starts with `prefix`, and
  // nothing else on either stream.
  void expectFatal(const ChildResult& r, const std::string& prefix) {
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(startsWith(r.err, "time=")) << r.err.substr(0, 300);
    size_t msg = r.err.find(" level=fatal msg=\"");
    ASSERT_NE(msg, std::string::npos) << r.err.substr(0, 300);
    EXPECT_TRUE(startsWith(r.err.substr(msg + 18), prefix)) << r.err.substr(0, 300);
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "more than one line";
  }

  // A failed delivery leaves no token: it was made, and then revoked.
  void expectRevoked() {
    EXPECT_TRUE(whm_->tokens().empty());
    EXPECT_EQ(whm_->issued().size(), 1u);
    std::vector<std::string> calls = whm_->calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "--output jsonpretty api_token_revoke token_name Tavrell");
  }

  // A fresh token store, for the next case of a table.
  void freshWhm() {
    for (const std::string& token : whm_->issued()) issued_.push_back(token);
    whm_.emplace();
  }

  void TearDown() override {
    freshWhm();
    std::vector<std::string> secrets = {kApiKey, kChallenge};
    secrets.insert(secrets.end(), issued_.begin(), issued_.end());
    for (const std::string& text : shown_) {
      for (const std::string& secret : secrets) {
        EXPECT_EQ(text.find(secret), std::string::npos) << "a secret is shown";
      }
    }
  }

  TempDir dir_;
  std::optional<FakeWhm> whm_{std::in_place};
  std::vector<std::string> issued_;
  std::vector<std::string> shown_;
};

TEST_F(Faults, AChallengeCutShortFailsBeforeAnyTokenIsMade) {
  BrokenServer cut("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 500\r\n\r\n{\"data\":{\"call",
                BrokenServer::Then::Close);
  ChildResult r = connect(cut.url("/api/v1/"));

  expectFatal(r, "Post \\\"" + cut.url(kChallengePath) + "\\\": ");
  EXPECT_EQ(cut.requests(), 1);
  EXPECT_TRUE(whm_->issued().empty());
}

TEST_F(Faults, AFailedDeliveryRevokesTheToken) {
  BrokenServer cut("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"ok", BrokenServer::Then::Close);
  HttpsServer untrusted(nullptr, {.tls = true, .cert = "untrusted"});
  struct Case {
    const char* name;
    std::string callback;
    std::function<void(httplib::Response&)> delivery;
    std::string shown;  // the start of the fatal message
  };
  const Case cases[] = {
      {"connection closed in the middle of the answer", cut.url("/cb?s=1"), {},
       "Post \\\"" + cut.url("/cb?code=*** REDACTED ***&s=1") + "\\\": "},
      {"untrusted certificate", untrusted.url("/cb"), {},
       "Post \\\"" + untrusted.url("/cb?code=*** REDACTED ***") + "\\\": "},
      {"a very large error body", "", [](httplib::Response& res) {
         res.status = 500;
         res.set_content(std::string(kHugeBody, 'e'), "text/plain");
       },
       "Tavrell API request failed: [POST "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshWhm();
    HttpsServer* self = nullptr;
    HttpsServer platformServer([&](const httplib::Request& req, httplib::Response& res) {
      std::string callback = c.callback.empty() ? self->url("/cb") : c.callback;
      platform(callback, c.delivery)(req, res);
    });
    self = &platformServer;
    ChildResult r = connect(platformServer.url("/api/v1/"));

    expectFatal(r, c.shown);
    expectRevoked();
    if (c.delivery) {
      EXPECT_NE(r.err.find("=> 500: eeee"), std::string::npos);
      EXPECT_GT(r.err.size(), kHugeBody);
    }
  }
}

TEST_F(Faults, APlatformWithAnUntrustedCertificateIsNeverSentARequest) {
  HttpsServer untrusted(platform("https://unused.invalid/"), {.tls = true, .cert = "untrusted"});
  ChildResult r = connect(untrusted.url("/api/v1/"));

  expectFatal(r, "Post \\\"" + untrusted.url(kChallengePath) + "\\\": ");
  EXPECT_TRUE(whm_->issued().empty());
  EXPECT_TRUE(untrusted.requests().empty());
}

// Names under ".invalid" never resolve; in this program's own network
// namespace the lookup fails without any query leaving the machine.
TEST_F(Faults, ANameThatDoesNotResolveFailsTheStepItBelongsTo) {
  if (!gIsolation.empty()) GTEST_SKIP() << "the network could not be isolated: " << gIsolation;

  ChildResult challenge = connect("https://platform.invalid/api/v1/");
  expectFatal(challenge, "Post \\\"https://platform.invalid/api/v1/si/servers/challenge\\\": ");
  EXPECT_TRUE(whm_->issued().empty());

  HttpsServer platformServer(platform("https://callback.platform.invalid/cb"));
  ChildResult delivery = connect(platformServer.url("/api/v1/"));
  expectFatal(delivery, "Post \\\"https://callback.platform.invalid/cb?code=*** REDACTED ***\\\": ");
  expectRevoked();
}

TEST_F(Faults, AFloodingWhmapi1NeitherStallsNorShowsItsNoise) {
  // Megabytes on both pipes at once; the envelope comes last and fails.
  std::string flood =
      "(head -c 8388608 /dev/zero | tr '\\000' e >&2) &\n"
      "printf '{\"metadata\":{\"result\":0,\"reason\":\"flooded\"},\"junk\":\"'\n"
      "head -c 8388608 /dev/zero | tr '\\000' o\n"
      "printf '\"}\\n'\nwait\nexit 0";
  ChildResult r = connect("https://platform.invalid/api/v1/", faultyWhm("gethostname", flood));

  ASSERT_FALSE(r.timedOut);
  expectFatal(r, "get hostname: flooded\"");
  EXPECT_EQ(r.err.find("eeee"), std::string::npos);
}

TEST_F(Faults, AWhmapi1KilledBySignalFailsItsStepAndMakesNoToken) {
  HttpsServer platformServer(platform("https://unused.invalid/"));
  ChildResult r = connect(platformServer.url("/api/v1/"), faultyWhm("api_token_create", "kill -KILL $$"));

  expectFatal(r, "create api token: signal: killed\"");
  EXPECT_TRUE(whm_->issued().empty());
  EXPECT_EQ(platformServer.requests().size(), 1u);
}

// The prompt, through a real terminal: the user interrupts it or ends the
// input. The terminal must get its echo back either way.
TEST_F(Faults, ThePromptGivesTheTerminalBackWhenInterruptedOrEnded) {
  struct Case {
    const char* name;
    std::function<void(testing_support::Pty&, pid_t)> act;
    int signal;  // the signal that ends the program, or 0 for exit status 1
  };
  const Case cases[] = {
      {"interrupt key", [](testing_support::Pty& pty, pid_t) { pty.type("\x03"); }, SIGINT},
      {"termination signal", [](testing_support::Pty&, pid_t pid) { kill(pid, SIGTERM); }, SIGTERM},
      {"hang-up signal", [](testing_support::Pty&, pid_t pid) { kill(pid, SIGHUP); }, SIGHUP},
      {"end-of-file key", [](testing_support::Pty& pty, pid_t) { pty.type("\x04"); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::Pty pty;
    std::vector<std::string> env = testing_support::EnvironmentWith(environment());
    testing_support::PtyChild child = pty.exec({testing_support::BinaryPath(), "connect-server"}, env);
    // The output then ends when the program does.
    pty.closeSlave();
    std::string shown = pty.readUntil("Please enter a Tavrell API token: ");
    ASSERT_NE(shown.find("Please enter a Tavrell API token: "), std::string::npos) << shown;
    ASSERT_TRUE(pty.waitForAttributes([](const termios& t) { return (t.c_lflag & ECHO) == 0; }))
        << "echo never went off";

    c.act(pty, child.pid());
    std::optional<int> status = child.wait();
    shown += pty.readToEnd(std::chrono::seconds(5));
    shown_.push_back(shown);

    ASSERT_TRUE(status.has_value()) << "still running";
    if (c.signal != 0) {
      EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal) << *status;
    } else {
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
      EXPECT_NE(shown.find("failed to read API token from stdin: EOF"), std::string::npos) << shown;
    }
    EXPECT_NE(pty.attributes().c_lflag & ECHO, 0u) << "echo left off";
    EXPECT_TRUE(whm_->calls().empty());
  }
}

}  // namespace
