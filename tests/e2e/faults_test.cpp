// connect-server under faults: the built program against a platform that
// breaks off, answers without end, echoes the secrets it was sent, never
// completes a TLS handshake, presents an untrusted certificate or cannot be
// found, a whmapi1 that floods its pipes or dies by a signal, a key that is
// malformed or without end, a user who interrupts the prompt or the run, a
// crash. Every run must end with one clear fatal line and exit status 1 (or,
// when interrupted, by that signal), show no secret, and leave no token
// behind once one was made, unless nothing could take it back; a delivery
// the platform accepted keeps its token, whatever follows the acceptance.
//
// The whole program runs in a network namespace of its own with only
// loopback up, so names that must not resolve fail without a DNS query ever
// leaving the machine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "https/response_body.hpp"
#include "testing/broken_server.hpp"
#include "testing/certs.hpp"
#include "testing/child.hpp"
#include "testing/https_server.hpp"
#include "testing/isolated_network.hpp"
#include "testing/log_lines.hpp"
#include "testing/paths.hpp"
#include "testing/pipe.hpp"
#include "testing/pty.hpp"
#include "testing/raw_servers.hpp"
#include "testing/secrets.hpp"
#include "testing/slow_reader.hpp"
#include "testing/standins.hpp"
#include "testing/temp_dir.hpp"
#include "url/url.hpp"

namespace {

using testing_support::ChildResult;
using testing_support::FakeWhm;
using testing_support::HttpsServer;
using testing_support::BrokenServer;
using testing_support::TempDir;

const std::string kFaultKey = "tvr-fault-key-J8s2Lq";
const std::string kFaultChallenge = "fault-challenge-X9v4Kp";
const std::string kFaultHost = "server.example.test";
const std::string kChallengePath = "/api/v1/si/servers/challenge";
constexpr size_t kHugeBody = 8 << 20;
// Larger than the memory a run may take under withMemoryLimit().
constexpr size_t kLargerThanMemory = size_t{1} << 30;
// What a refusal cut at the cap ends with.
const std::string kCutNote = " ... (the rest of the answer, after its first 1 MiB, was left out)";

std::string gIsolation = "not tried";

class IsolatedNetwork : public ::testing::Environment {
 public:
  void SetUp() override { gIsolation = testing_support::IsolateNetwork(); }
};
const ::testing::Environment* const kIsolated = ::testing::AddGlobalTestEnvironment(new IsolatedNetwork);

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The whmapi1 functions of a run whose token was taken back: looked up
// before the revocation (still the one the run made?) and after (gone?).
const std::vector<std::string> kTakenBack = {"gethostname", "api_token_create", "api_token_list", "api_token_revoke",
                                             "api_token_list"};
// The same, for a revocation that ran out of time: nothing looked after it.
const std::vector<std::string> kRevocationCut = {"gethostname", "api_token_create", "api_token_list",
                                                 "api_token_revoke"};

// `text` inside a JSON string as a writer puts it that escapes every "t" as
// \u0074 and every "+" as \u002B. (The secrets it is used on hold nothing
// else that JSON escapes.)
std::string oddlyEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == 't') {
      out += "\\u0074";
    } else if (c == '+') {
      out += "\\u002B";
    } else {
      out += c;
    }
  }
  return out;
}

// Commands put in front of the program: a shell that sets something up and
// then runs the rest of its arguments.
//
// An address space of 200 MB, far beyond what a run needs: a read without
// bound then ends in moments instead of taking the machine's memory. The
// sanitizers reserve terabytes of address space for themselves: built with
// them, the program runs without the limit.
std::vector<std::string> withMemoryLimit(const std::string& redirect = "") {
#if defined(__SANITIZE_ADDRESS__)
  return {"/bin/sh", "-c", "exec \"$@\"" + redirect, "sh"};
#else
  return {"/bin/sh", "-c", "ulimit -v 200000 && exec \"$@\"" + redirect, "sh"};
#endif
}
// Core images allowed, and written into `dir`.
std::vector<std::string> dumpingCoresIn(const std::string& dir) {
  return {"/bin/sh", "-c", "cd \"$1\" && ulimit -c unlimited && shift && exec \"$@\"", "sh", dir};
}

// The functions whmapi1 was called for, in order.
std::vector<std::string> functions(const std::vector<std::string>& calls) {
  std::vector<std::string> out;
  for (const std::string& call : calls) {
    std::istringstream words(call);
    std::string output, format, function;
    words >> output >> format >> function;
    out.push_back(function);
  }
  return out;
}

// A body of `size` bytes, `prefix` and then `filler`, made as it is sent.
void streamBody(httplib::Response& res, size_t size, std::string prefix = "", char filler = 'e') {
  auto chunk = std::make_shared<std::string>(1 << 16, filler);
  res.set_content_provider(size, "application/json",
                           [prefix, chunk](size_t offset, size_t length, httplib::DataSink& sink) {
                             if (offset < prefix.size()) {
                               return sink.write(prefix.data() + offset, std::min(length, prefix.size() - offset));
                             }
                             return sink.write(chunk->data(), std::min(length, chunk->size()));
                           });
}

// The platform: answers the challenge with `callback` as the callback
// address, and every other request (the delivery) with `delivery`.
HttpsServer::Handler platform(const std::string& callback, std::function<void(httplib::Response&)> delivery = {}) {
  return [callback, delivery](const httplib::Request& req, httplib::Response& res) {
    if (req.path == kChallengePath) {
      nlohmann::json data = {{"callback_url", callback}, {"challenge", kFaultChallenge}, {"scope", {"list-accts"}}};
      res.set_content(nlohmann::json{{"data", data}}.dump(), "application/json");
      return;
    }
    if (delivery) delivery(res);
  };
}

// A platform whose callback address is on itself; `delivery` answers the
// delivery (by default with status 200 and no body).
std::unique_ptr<HttpsServer> platformOnItself(std::function<void(httplib::Response&)> delivery = {}) {
  auto self = std::make_shared<HttpsServer*>(nullptr);
  auto server = std::make_unique<HttpsServer>([self, delivery](const httplib::Request& req, httplib::Response& res) {
    platform((*self)->url("/cb"), delivery)(req, res);
  });
  *self = server.get();
  return server;
}

// How a case runs the program, beyond what every run has.
struct RunSetup {
  std::string whmBin{};                // put before the stand-in on PATH (see Faults::faultyWhm)
  std::vector<std::string> env{};      // more changes to the environment
  std::vector<std::string> wrapper{};  // a command in front of the program (see above)
  std::string input{};                 // on standard input
  std::chrono::milliseconds limit = std::chrono::seconds(90);  // after which the run is killed
};

class Faults : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::UseTestAuthority(); }

  // The environment of every run: the stand-in whmapi1 (behind `wrapperBin`
  // when a case puts a faulty one in front), the test authority, no proxy,
  // no key in the environment.
  std::vector<std::string> environment(const std::string& wrapperBin = "") {
    std::vector<std::string> env = testing_support::ProgramEnv(*whm_, kFaultHost);
    if (!wrapperBin.empty()) env.push_back("PATH=" + wrapperBin + ":" + whm_->env()[0].substr(5));
    return env;
  }

  ChildResult run(const std::vector<std::string>& args, const RunSetup& setup = {}) {
    std::vector<std::string> argv = setup.wrapper;
    argv.push_back(testing_support::BinaryPath());
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = environment(setup.whmBin);
    env.insert(env.end(), setup.env.begin(), setup.env.end());
    ChildResult r = testing_support::RunChild(argv, env, setup.input, setup.limit);
    shown_.push_back(r.out);
    shown_.push_back(r.err);
    return r;
  }

  ChildResult connect(const std::string& baseUrl, const RunSetup& setup = {}) {
    std::string keyFile = dir_.write("key", kFaultKey + "\n", 0600);
    return run({"connect-server", "--api-key-file", keyFile, "--base-api-url", baseUrl}, setup);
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

  // One non-terminal fatal line with `message`, and nothing else on either
  // stream.
  void expectFatal(const ChildResult& r, const std::string& message) {
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(testing_support::LogFields(r.err), testing_support::FatalFields(message));
  }

  // The same for a message that starts with `prefix`.
  void expectFatalStartingWith(const ChildResult& r, const std::string& prefix) {
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "");
    std::optional<std::vector<testing_support::KeyValueEntry>> entries = testing_support::ParseKeyValueLines(r.err);
    ASSERT_TRUE(entries.has_value() && entries->size() == 1) << "not one log line: " << r.err.substr(0, 300);
    const testing_support::KeyValueEntry& entry = entries->front();
    EXPECT_TRUE(testing_support::ParseRfc3339(entry.time).has_value()) << entry.time;
    EXPECT_EQ(entry.level, "fatal");
    EXPECT_TRUE(startsWith(entry.msg.value_or(""), prefix)) << r.err.substr(0, 300);
  }

  // A refusal's body was cut at the cap: the note that the rest was left
  // out ends the message, and nothing past the cap was shown.
  void expectCutAtTheCap(const ChildResult& r) {
    std::optional<testing_support::KeyValueEntry> entry = testing_support::ParseKeyValueLine(r.err);
    ASSERT_TRUE(entry.has_value() && entry->msg.has_value()) << r.err.substr(0, 300);
    EXPECT_TRUE(entry->msg->ends_with(kCutNote)) << "the note ends the message";
    EXPECT_LT(r.err.size(), https::kMaxKeptBody + 1000);
  }

  // A run with the key in `keyFile` against a platform that echoes it: it
  // fails, with each of `lines` on standard error; a refused challenge
  // leaves no token made, a refused delivery a token revoked.
  ChildResult runAgainstEcho(const HttpsServer& platformServer, const std::string& keyFile, bool refuseChallenge,
                             const std::vector<std::string>& lines) {
    ChildResult r = run({"connect-server", "--api-key-file", keyFile, "--base-api-url", platformServer.url("/api/v1/")});
    EXPECT_EQ(r.exitStatus, 1);
    for (const std::string& line : lines) EXPECT_NE(r.err.find(line + "\n"), std::string::npos) << line;
    if (refuseChallenge) {
      EXPECT_TRUE(whm_->issued().empty());
    } else {
      expectRevoked();
    }
    return r;
  }

  // Neither output of `r` shows one of `secrets`, a token the run made or
  // the key delivered with it, in any of the forms `formsOf` gives.
  void expectSecretsHidden(const ChildResult& r, std::vector<std::string> secrets,
                           const std::function<std::vector<std::string>(const std::string&)>& formsOf) {
    for (const std::string& token : whm_->issued()) secrets.insert(secrets.end(), {token, "root:" + token});
    std::vector<std::string> forms;
    for (const std::string& secret : secrets) {
      std::vector<std::string> shown = formsOf(secret);
      forms.insert(forms.end(), shown.begin(), shown.end());
    }
    testing_support::ExpectNoSecrets({r.err, r.out}, forms);
  }

  // A failed delivery leaves no token: it was made, and then revoked.
  void expectRevoked() {
    EXPECT_TRUE(whm_->tokens().empty());
    EXPECT_EQ(whm_->issued().size(), 1u);
    // The run ended by taking the token back (a case may have run before).
    std::vector<std::string> calls = functions(whm_->calls());
    ASSERT_GE(calls.size(), kTakenBack.size());
    EXPECT_TRUE(std::equal(kTakenBack.begin() + 1, kTakenBack.end(), calls.end() - (kTakenBack.size() - 1)));
  }

  // Ended by `sig`, with nothing on standard output and, on standard error,
  // nothing or the one error line `logged`.
  void expectEndedBy(const ChildResult& r, int sig, const std::string& logged = "") {
    EXPECT_EQ(r.signal, sig) << "exit status " << r.exitStatus << ", stderr: " << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(testing_support::LogFields(r.err), logged.empty() ? "" : testing_support::FieldsLine("error", logged));
  }

  // connect-server against `platformServer` in a session of its own, with a
  // terminal as its controlling terminal and for the standard streams that
  // `stdio` does not name, and SIGPIPE's default action, as a shell starts
  // it (this test process ignores SIGPIPE). Gives the wait status (nothing
  // when it still ran at the deadline) and what the terminal showed.
  std::pair<std::optional<int>, std::string> connectOnTerminal(const HttpsServer& platformServer,
                                                               const std::vector<std::string>& env,
                                                               testing_support::PtyStdio stdio = {}) {
    std::string keyFile = dir_.write("key", kFaultKey + "\n", 0600);
    testing_support::Pty pty;
    sighandler_t before = signal(SIGPIPE, SIG_DFL);
    testing_support::PtyChild child =
        pty.exec({testing_support::BinaryPath(), "connect-server", "--api-key-file", keyFile, "--base-api-url",
                  platformServer.url("/api/v1/")},
                 testing_support::EnvironmentWith(env), stdio);
    signal(SIGPIPE, before);
    pty.closeSlave();
    std::optional<int> status = child.wait(std::chrono::seconds(60));
    std::string shown = pty.readToEnd(std::chrono::seconds(5));
    shown_.push_back(shown);
    return {status, shown};
  }

  // A platform on itself that, as the key arrives, sends `sig` (unless 0)
  // to the run and holds its answer until `answered`: a run that still
  // waited for it would see the delivery succeed.
  std::unique_ptr<HttpsServer> signallingPlatform(int sig, const std::atomic<bool>& answered) {
    return platformOnItself([this, sig, &answered](httplib::Response&) {
      if (sig == 0) return;
      kill(whm_->callerPid(), sig);
      for (int i = 0; i < 6000 && !answered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
  }

  // A fresh token store, for the next case of a table.
  void freshWhm() {
    for (const std::string& token : whm_->issued()) issued_.push_back(token);
    whm_.emplace();
  }

  void TearDown() override {
    freshWhm();
    std::vector<std::string> secrets = {kFaultKey, kFaultChallenge};
    secrets.insert(secrets.end(), issued_.begin(), issued_.end());
    testing_support::ExpectNoSecrets(shown_, secrets);
  }

  TempDir dir_;
  std::optional<FakeWhm> whm_{std::in_place};
  std::vector<std::string> issued_;
  std::vector<std::string> shown_;
};

TEST_F(Faults, ChallengeCutShortFailsBeforeAnyToken) {
  BrokenServer cut("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 500\r\n\r\n{\"data\":{\"call",
                BrokenServer::Then::Close);
  ChildResult r = connect(cut.url("/api/v1/"));

  expectFatalStartingWith(r, "Post \"" + cut.url(kChallengePath) + "\": ");
  EXPECT_EQ(cut.requests(), 1);
  EXPECT_TRUE(whm_->issued().empty());
}

TEST_F(Faults, AFailedDeliveryRevokesTheToken) {
  BrokenServer cut("HTTP/1.1 200 OK\r\nContent-Len", BrokenServer::Then::Close);
  BrokenServer refusedCut("HTTP/1.1 403 Forbidden\r\nContent-Length: 100\r\n\r\n{\"ok", BrokenServer::Then::Close);
  HttpsServer untrusted(nullptr, {.tls = true, .cert = "untrusted"});
  struct Case {
    const char* name;
    std::string callback;
    std::function<void(httplib::Response&)> delivery;
    std::string shown;  // the start of the fatal message
  };
  const Case cases[] = {
      {"connection closed before the head is complete", cut.url("/cb?s=1"), {},
       "Post \"" + cut.url("/cb?code=*** REDACTED ***&s=1") + "\": "},
      {"a refusal closed in the middle of its body", refusedCut.url("/cb?s=1"), {},
       "Post \"" + refusedCut.url("/cb?code=*** REDACTED ***&s=1") + "\": "},
      {"untrusted certificate", untrusted.url("/cb"), {},
       "Post \"" + untrusted.url("/cb?code=*** REDACTED ***") + "\": "},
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

    expectFatalStartingWith(r, c.shown);
    expectRevoked();
    if (c.delivery) {
      EXPECT_NE(r.err.find("=> 500: eeee"), std::string::npos);
      expectCutAtTheCap(r);
    }
  }
}

TEST_F(Faults, UntrustedPlatformIsSentNoRequest) {
  HttpsServer untrusted(platform("https://unused.invalid/"), {.tls = true, .cert = "untrusted"});
  ChildResult r = connect(untrusted.url("/api/v1/"));

  expectFatalStartingWith(r, "Post \"" + untrusted.url(kChallengePath) + "\": ");
  EXPECT_TRUE(whm_->issued().empty());
  EXPECT_TRUE(untrusted.requests().empty());
}

// Names under ".invalid" never resolve; in this program's own network
// namespace the lookup fails without any query leaving the machine.
TEST_F(Faults, UnresolvedNameFailsItsStep) {
  if (!gIsolation.empty()) GTEST_SKIP() << "the network could not be isolated: " << gIsolation;

  ChildResult challenge = connect("https://platform.invalid/api/v1/");
  expectFatalStartingWith(challenge, "Post \"https://platform.invalid/api/v1/si/servers/challenge\": ");
  EXPECT_TRUE(whm_->issued().empty());

  HttpsServer platformServer(platform("https://callback.platform.invalid/cb"));
  ChildResult delivery = connect(platformServer.url("/api/v1/"));
  expectFatalStartingWith(delivery, "Post \"https://callback.platform.invalid/cb?code=*** REDACTED ***\": ");
  expectRevoked();
}

TEST_F(Faults, FloodingWhmapi1NeitherStallsNorShows) {
  // Megabytes on both pipes at once; the envelope comes last and fails.
  std::string flood =
      "(head -c 8388608 /dev/zero | tr '\\000' e >&2) &\n"
      "printf '{\"metadata\":{\"result\":0,\"reason\":\"flooded\"},\"junk\":\"'\n"
      "head -c 8388608 /dev/zero | tr '\\000' o\n"
      "printf '\"}\\n'\nwait\nexit 0";
  ChildResult r = connect("https://platform.invalid/api/v1/", {.whmBin = faultyWhm("gethostname", flood)});

  ASSERT_FALSE(r.timedOut);
  expectFatal(r, "get hostname: flooded");
  EXPECT_EQ(r.err.find("eeee"), std::string::npos);
}

TEST_F(Faults, KilledWhmapi1FailsItsStepWithNoToken) {
  HttpsServer platformServer(platform("https://unused.invalid/"));
  ChildResult r = connect(platformServer.url("/api/v1/"), {.whmBin = faultyWhm("api_token_create", "kill -KILL $$")});

  expectFatal(r, "create api token: signal: killed");
  EXPECT_TRUE(whm_->issued().empty());
  EXPECT_EQ(platformServer.requests().size(), 1u);
}

// The prompt, through a real terminal: the user interrupts it or ends the
// input. The terminal must get its echo back either way.
TEST_F(Faults, PromptGivesTheTerminalBackOnAnyEnd) {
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

// From the token's creation until its delivery has succeeded, an interrupt
// takes the token back before the run ends by that signal, as it would have
// without. Before the token exists nothing is held up.
TEST_F(Faults, InterruptRevokesTheTokenThenEndsBySignal) {
  const std::vector<std::string>& revoked = kTakenBack;
  struct Case {
    const char* name;
    std::vector<std::string> env;
    bool duringDelivery;  // the platform sends SIGTERM when the key arrives
    int signal;
    std::string logged;  // the one error line, or "" for nothing on stderr
    std::vector<std::string> functions;
    bool tokenLeft;
  };
  const Case cases[] = {
      {"termination while the token is made", {"FAKE_WHM_SIGNAL=api_token_create:15"}, false, SIGTERM, "", revoked,
       false},
      {"a hang-up, twice, while the token is made", {"FAKE_WHM_SIGNAL=api_token_create:1,1"}, false, SIGHUP, "",
       revoked, false},
      {"termination while the key is delivered", {}, true, SIGTERM, "", revoked, false},
      {"the revocation fails", {"FAKE_WHM_SIGNAL=api_token_create:15", "FAKE_WHM_FAIL=api_token_revoke"}, false,
       SIGTERM, "revoke api token: injected failure", revoked, true},
      {"the revocation does not end in time",
       {"FAKE_WHM_SIGNAL=api_token_create:15", "FAKE_WHM_SLEEP=api_token_revoke:60"}, false, SIGTERM,
       "revoke api token: signal: killed", kRevocationCut, false},
      // Waiting for the revocation would log its end after the time limit.
      {"a second termination during the revocation ends the run at once",
       {"FAKE_WHM_SIGNAL=api_token_create:15;api_token_revoke:15", "FAKE_WHM_SLEEP=api_token_revoke:60"}, false,
       SIGTERM, "", kRevocationCut, false},
      {"termination while the host name is asked", {"FAKE_WHM_SIGNAL=gethostname:15"}, false, SIGTERM, "",
       {"gethostname"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshWhm();
    std::atomic<bool> answered{false};
    std::unique_ptr<HttpsServer> platformServer = signallingPlatform(c.duringDelivery ? SIGTERM : 0, answered);
    ChildResult r = connect(platformServer->url("/api/v1/"), {.env = c.env});
    answered = true;

    expectEndedBy(r, c.signal, c.logged);
    EXPECT_EQ(functions(whm_->calls()), c.functions);
    EXPECT_EQ(whm_->tokens().size(), c.tokenLeft ? 1u : 0u);
  }
}

// Under --json the result comes first, then the run ends by the signal as
// it would have without --json: the step the signal cut short, what became
// of the token, and the signal named in the error.
TEST_F(Faults, AnInterruptUnderJsonWritesTheResultBeforeItEndsTheRun) {
  const std::string head = R"({"schema":1,"command":"connect-server","ok":false,)";
  struct Case {
    const char* name;
    std::vector<std::string> env;
    bool duringDelivery;  // the platform sends SIGTERM when the key arrives
    std::string json;
    std::string logged;  // the one error line, or "" for nothing on stderr
    size_t tokensLeft;
  };
  const Case cases[] = {
      {"termination while the key is delivered", {}, true,
       head + R"("changed":false,"host":"server.example.test","token":"revoked","step":"delivery",)"
              R"("already_connected":false,"error":"interrupted by SIGTERM"})",
       "", 0},
      {"termination while the token is made, and the revocation fails",
       {"FAKE_WHM_SIGNAL=api_token_create:15", "FAKE_WHM_FAIL=api_token_revoke"}, false,
       head + R"("changed":true,"host":"server.example.test","token":"left","step":"token",)"
              R"("already_connected":false,"error":"interrupted by SIGTERM\nrevoke api token: injected failure"})",
       "revoke api token: injected failure", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshWhm();
    std::atomic<bool> answered{false};
    std::unique_ptr<HttpsServer> platformServer = signallingPlatform(c.duringDelivery ? SIGTERM : 0, answered);
    std::string keyFile = dir_.write("key", kFaultKey + "\n", 0600);
    ChildResult r = run({"connect-server", "--api-key-file", keyFile, "--base-api-url",
                         platformServer->url("/api/v1/"), "--json"},
                        {.env = c.env});
    answered = true;

    EXPECT_EQ(r.signal, SIGTERM) << "exit status " << r.exitStatus << ", stderr: " << r.err;
    EXPECT_EQ(r.out, c.json + "\n");
    EXPECT_EQ(testing_support::LogFields(r.err), c.logged.empty() ? "" : testing_support::FieldsLine("error", c.logged));
    EXPECT_EQ(whm_->tokens().size(), c.tokensLeft);
  }
}

// The interrupt key reaches the whole foreground process group: whmapi1 must
// not be cut short by it while it creates the token.
TEST_F(Faults, InterruptKeyWhileCreatingStillRevokes) {
  std::unique_ptr<HttpsServer> platformServer = platformOnItself();
  std::vector<std::string> env = environment();
  // As the terminal does on the key: SIGINT to the foreground group.
  env.push_back("FAKE_WHM_SIGNAL=api_token_create:2:group");
  auto [status, shown] = connectOnTerminal(*platformServer, env);

  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT) << *status;
  EXPECT_EQ(shown, "");
  EXPECT_EQ(functions(whm_->calls()), kTakenBack);
  EXPECT_TRUE(whm_->tokens().empty());
}

// whmapi1 gets only what it needs from us: no descriptor above 2 (libcurl's
// connection to the platform is open while the token is made), no right to
// dump a core (it prints the token), SIGPIPE as programs expect it, and for
// the token operations a process group of its own.
TEST_F(Faults, Whmapi1InheritsNoFdsCoresOrIgnoredSigpipe) {
  std::unique_ptr<HttpsServer> platformServer = platformOnItself();
  ChildResult r = connect(platformServer->url("/api/v1/"),
                          {.wrapper = {"/bin/sh", "-c", "ulimit -c unlimited && exec \"$@\"", "sh"}});

  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(whm_->processes(), (std::vector<std::string>{
                                   "gethostname fds= core=0 sigpipe=default group=caller's",
                                   "api_token_create fds= core=0 sigpipe=default group=own",
                               }));
}

// The process holds the API key and a live token: a crash must not put them
// into a core file.
TEST_F(Faults, ACrashWhileHoldingSecretsLeavesNoCoreFile) {
  HttpsServer platformServer(platform("https://unused.invalid/"));
  TempDir cores;
  ChildResult r = connect(platformServer.url("/api/v1/"),
                          {.env = {"FAKE_WHM_SIGNAL=api_token_create:6"}, .wrapper = dumpingCoresIn(cores.path())});

  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_FALSE(r.coreDumped);
  for (const auto& entry : std::filesystem::directory_iterator(cores.path())) {
    ADD_FAILURE() << "left behind: " << entry.path();
  }
  EXPECT_EQ(whm_->tokens().size(), 1u) << "nothing ran to take the token back";
}

// A success line that cannot be written (standard output a pipe nobody
// reads) still ends the run as a success, not by SIGPIPE.
TEST_F(Faults, AnUnwritableSuccessLineIsASuccess) {
  std::unique_ptr<HttpsServer> platformServer = platformOnItself();
  testing_support::Pipe nobodyReads;
  nobodyReads.closeRead();
  auto [status, shown] = connectOnTerminal(*platformServer, environment(), {.out = nobodyReads.writeEnd()});
  nobodyReads.closeWrite();

  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  EXPECT_EQ(shown, "");
  EXPECT_EQ(whm_->tokens().size(), 1u);
}

// The key goes into a header of both requests: a line break in it would add
// a header of its own, a NUL would cut it short. Such a key sends nothing.
TEST_F(Faults, AKeyWithAControlCharacterSendsNothing) {
  HttpsServer platformServer(platform("https://unused.invalid/"));
  std::string file = dir_.write("crlf-key", kFaultKey + "\r\nX-Injected: 1\n", 0600);
  struct Case {
    const char* name;
    std::string source;
    std::string input;
    std::string fatal;
  };
  const Case cases[] = {
      {"CR LF and a header in the key file", file, "",
       "API key file '" + file + "' must not contain control characters."},
      {"a line feed inside, on standard input", "-", kFaultKey + "\nX-Injected: 1\n",
       "API key on standard input must not contain control characters."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildResult r = run(
        {"connect-server", "--api-key-file", c.source, "--base-api-url", platformServer.url("/api/v1/")},
        {.input = c.input});
    expectFatal(r, c.fatal);
    EXPECT_TRUE(platformServer.requests().empty());
    EXPECT_TRUE(whm_->calls().empty());
  }
}

// A key source without end is read no further than the longest key could
// be. (The memory limit makes a read without bound end at once.)
TEST_F(Faults, AnEndlessKeySourceIsCutOff) {
  std::string device = dir_.file("zero");
  if (mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 5)) != 0) {
    GTEST_SKIP() << "cannot make a device here: " << strerror(errno);
  }
  const std::string tooLong = "more than 65536 bytes, too long for a key";
  struct Case {
    const char* name;
    std::string source;
    std::vector<std::string> wrapper;
    std::string fatal;
  };
  const Case cases[] = {
      {"a device as key file", device, withMemoryLimit(),
       "Reading secret file failed: read " + device + ": " + tooLong},
      {"standard input from a device", "-", withMemoryLimit(" < /dev/zero"),
       "Reading secret from input stream failed: read /dev/stdin: " + tooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildResult r = run({"connect-server", "--api-key-file", c.source, "--base-api-url", "https://unused.invalid/"},
                        {.wrapper = c.wrapper});
    expectFatal(r, c.fatal);
    EXPECT_TRUE(whm_->calls().empty());
  }
}

// Answers larger than the memory the program may take are read only as far
// as they are needed: a refusal up to the cap, shown with a note that the
// rest was left out; a success up to the end of its JSON value; a
// redirect's body not at all. (A read without bound would end in moments
// under the memory limit.)
TEST_F(Faults, AnswersBeyondMemoryAreReadOnlyAsNeeded) {
  struct Case {
    const char* name;
    int status;           // of the challenge's answer, whose body has no end
    std::string prefix;   // of that body: "claims" stands for the claims' JSON
    char filler;          // and what comes after the prefix
    bool refuseDelivery;  // with a body that has no end either
    std::string fatal;    // the fatal message (a refusal's start), "" for a success; <url>: the refused URL
  };
  const Case cases[] = {
      {"a refused challenge", 500, "", 'e', false, "Tavrell API request failed: [POST <url>] => 500: eeee"},
      {"a success with more after its value", 200, "claims", 'x', false, ""},
      {"a success whose value has no end", 200, R"({"data":{"challenge":")", 'v', false,
       "decode POST <url> response: its JSON value is longer than 1 MiB"},
      {"a redirect with a body", 307, "", 'e', false, ""},
      {"a refused delivery", 200, "claims", ' ', true, "Tavrell API request failed: [POST <url>] => 500: eeee"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshWhm();
    HttpsServer* self = nullptr;
    auto claims = [&self] {
      nlohmann::json data = {{"callback_url", self->url("/cb")}, {"challenge", kFaultChallenge}, {"scope", {"list-accts"}}};
      return nlohmann::json{{"data", data}}.dump();
    };
    HttpsServer platformServer([&](const httplib::Request& req, httplib::Response& res) {
      if (req.path == "/cb") {
        if (c.refuseDelivery) {
          res.status = 500;
          streamBody(res, kLargerThanMemory);
        }
      } else if (req.path == "/moved") {
        res.set_content(claims(), "application/json");
      } else {
        res.status = c.status;
        if (c.status == 307) res.set_header("Location", "/moved");
        streamBody(res, kLargerThanMemory, c.prefix == "claims" ? claims() : c.prefix, c.filler);
      }
    });
    self = &platformServer;

    ChildResult r = connect(platformServer.url("/api/v1/"), {.wrapper = withMemoryLimit()});

    if (c.fatal.empty()) {
      EXPECT_EQ(r.exitStatus, 0) << r.err.substr(0, 300);
      EXPECT_EQ(whm_->tokens().size(), 1u);
      continue;
    }
    std::string url = c.refuseDelivery ? platformServer.url("/cb?code=*** REDACTED ***")
                                       : platformServer.url(kChallengePath);
    std::string fatal = c.fatal;
    fatal.replace(fatal.find("<url>"), 5, url);
    if (c.fatal.rfind("Tavrell API", 0) == 0) {
      expectFatalStartingWith(r, fatal);
      expectCutAtTheCap(r);
    } else {
      expectFatal(r, fatal);
    }
    if (c.refuseDelivery) {
      expectRevoked();
    } else {
      EXPECT_TRUE(whm_->issued().empty());
    }
  }
}

// The platform accepted the key: whatever follows the head of its answer
// (a body that is not what it claims, that ends too soon or never comes),
// the delivery has succeeded and the token stays for the platform's use.
TEST_F(Faults, DeliveryAcceptedAtTheHeadIsASuccess) {
  struct Case {
    const char* name;
    std::string answer;
    BrokenServer::Then then;
  };
  const Case cases[] = {
      {"a gzip head over bytes that are not gzip",
       "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 12\r\n\r\nnot gzip !!!", BrokenServer::Then::Close},
      {"a body shorter than its stated length", "HTTP/1.1 201 Created\r\nContent-Length: 100\r\n\r\n{\"ok",
       BrokenServer::Then::Close},
      {"a body that stops coming", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n{", BrokenServer::Then::Stall},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshWhm();
    BrokenServer callback(c.answer, c.then);
    HttpsServer platformServer(platform(callback.url("/cb")));

    ChildResult r = connect(platformServer.url("/api/v1/"));

    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "Server '" + kFaultHost + "' successfully added to the tavrell.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(callback.requests(), 1);
    EXPECT_EQ(whm_->tokens().size(), 1u);
    EXPECT_EQ(functions(whm_->calls()), (std::vector<std::string>{"gethostname", "api_token_create"}));
  }
}

// A platform that echoes what it was sent: the API key from the header,
// the challenge from the query, the delivered key and the token alone from
// the body, raw and as JSON, in the refusal, in the validation answer the
// guidance reads, and in the callback address. Everything else of what it
// says is shown as it is.
TEST_F(Faults, EchoingPlatformHasItsSecretsShownRedacted) {
  const std::string key = "tvr/echo+key<&>=7";
  const std::string challenge = "echo/ch+ <&>=8";
  std::string keyFile = dir_.write("echo-key", key + "\n", 0600);
  struct Case {
    const char* name;
    bool refuseChallenge;
    std::vector<std::string> lines;  // lines of standard error that must be there
  };
  const Case cases[] = {
      {"a refused challenge with guidance", true,
       {"We cannot add this server. Please contact support. Unknown error: you sent Bearer *** REDACTED ***.",
        "Please check your firewall settings and allow the specified port accessible from 203.0.113.9 Bearer *** "
        "REDACTED ***. See https://" + std::string(TAVRELL_DOCS_HOST) +
            "/knowledge-base/general-systems-administration/how-to-configure-your-firewall-for-cpanel-services/"}},
      {"a refused delivery", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshWhm();
    HttpsServer* self = nullptr;
    HttpsServer platformServer([&](const httplib::Request& req, httplib::Response& res) {
      std::string authorization = req.get_header_value("Authorization");
      if (req.path == kChallengePath && c.refuseChallenge) {
        nlohmann::json errors = nlohmann::json::array();
        errors.push_back({{"path", "address"}, {"type", "echo"}, {"message", "you sent " + authorization}});
        errors.push_back({{"path", "address"}, {"type", "timeout"}, {"params", {{"publicIps", "203.0.113.9 " + authorization}}}});
        res.status = 400;
        res.set_content(nlohmann::json{{"type", "validation-error"}, {"errors", errors}, {"echo", testing_support::EchoOfSecrets(req)}}.dump(),
                        "application/json");
      } else if (req.path == kChallengePath) {
        std::string callback = self->url("/cb?k=" + url::queryEscape(key));
        nlohmann::json data = {{"callback_url", callback}, {"challenge", challenge}, {"scope", {"list-accts"}}};
        res.set_content(nlohmann::json{{"data", data}}.dump(), "application/json");
      } else {
        res.status = 403;
        res.set_content(testing_support::EchoOfSecrets(req), "text/plain");
      }
    });
    self = &platformServer;

    ChildResult r = runAgainstEcho(platformServer, keyFile, c.refuseChallenge, c.lines);

    if (!c.refuseChallenge) {
      expectFatalStartingWith(r, "Tavrell API request failed: [POST " +
                                     platformServer.url("/cb?code=*** REDACTED ***&k=*** REDACTED ***") +
                                     "] => 403: heard [Bearer *** REDACTED ***]");
    }
    expectSecretsHidden(r, {key, challenge}, testing_support::ShownForms);
  }
}

// A platform that echoes the secrets written otherwise than they were sent:
// by a JSON writer that escapes letters as \u00XX and "+" as \u002B, and
// percent-encoded with lower-case hexadecimal digits. Decoded for the
// guidance or shown as they came, they read "*** REDACTED ***".
TEST_F(Faults, SecretsEchoedInAnotherEncodingAreShownRedacted) {
  const std::string key = "tvr-echo+Key/7";
  const std::string challenge = "ch+al/len ge";
  std::string keyFile = dir_.write("odd-key", key + "\n", 0600);
  const std::string R = "*** REDACTED ***";
  struct Case {
    const char* name;
    bool refuseChallenge;
    std::vector<std::string> lines;  // lines of standard error that must be there
  };
  const Case cases[] = {
      {"decoded by the guidance", true,
       {"We cannot add this server. Please contact support. Unknown error: you sent Bearer " + R + ".",
        "Please check your firewall settings and allow the specified port accessible from 203.0.113.9 " + R +
            ". See https://" + std::string(TAVRELL_DOCS_HOST) +
            "/knowledge-base/general-systems-administration/how-to-configure-your-firewall-for-cpanel-services/"}},
      {"shown as they came in a refused delivery", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshWhm();
    HttpsServer* self = nullptr;
    HttpsServer platformServer([&](const httplib::Request& req, httplib::Response& res) {
      if (req.path == kChallengePath && c.refuseChallenge) {
        res.status = 400;
        res.set_content(R"({"type":"validation-error","errors":[{"path":"address","type":"echo","message":"you sent )" +
                            oddlyEscaped(req.get_header_value("Authorization")) +
                            R"("},{"path":"address","type":"timeout","params":{"publicIps":"203.0.113.9 )" +
                            oddlyEscaped(key) + R"("}}]})",
                        "application/json");
      } else if (req.path == kChallengePath) {
        nlohmann::json data = {{"callback_url", self->url("/cb")}, {"challenge", challenge}, {"scope", {"list-accts"}}};
        res.set_content(nlohmann::json{{"data", data}}.dump(), "application/json");
      } else {
        std::string delivered = nlohmann::json::parse(req.body)["api_key"];
        res.status = 403;
        res.set_content("code " + testing_support::LowerHex(url::queryEscape(req.get_param_value("code"))) +
                            ", key " + oddlyEscaped(key) + ", token " +
                            oddlyEscaped(delivered.substr(delivered.find(':') + 1)),
                        "text/plain");
      }
    });
    self = &platformServer;

    ChildResult r = runAgainstEcho(platformServer, keyFile, c.refuseChallenge, c.lines);

    if (!c.refuseChallenge) {
      expectFatal(r, "Tavrell API request failed: [POST " + platformServer.url("/cb?code=" + R) + "] => 403: code " +
                         R + ", key " + R + ", token " + R);
    }
    expectSecretsHidden(r, {key, challenge}, [](const std::string& secret) {
      std::vector<std::string> forms = testing_support::ShownForms(secret);
      forms.push_back(oddlyEscaped(secret));
      return forms;
    });
  }
}

// A proxy's user information is a secret. A proxy variable that libcurl
// would refuse, quoting it whole, is refused before libcurl sees it, with a
// message that shows the proxy without it; nothing is sent and no token
// made.
TEST_F(Faults, AProxysPasswordIsNeverShown) {
  HttpsServer platformServer(platform("https://unused.invalid/"));
  const std::string R = "*** REDACTED ***";
  struct Case {
    const char* name;
    std::string proxy;
    std::string fault;
  };
  const Case cases[] = {
      {"a port out of range", "http://tavrell:pr0xy-pa55@127.0.0.1:99999",
       "HTTPS_PROXY \"http://" + R + "@127.0.0.1:99999\": proxy port 99999 is out of range (1 to 65535)"},
      {"a trailing carriage return", "http://tavrell:pr0xy-pa55@127.0.0.1:3128\r",
       "HTTPS_PROXY \"http://" + R + "@127.0.0.1:3128\\r\": a proxy address must not contain control characters"},
      {"a misspelt scheme", "htttp://tavrell:pr0xy-pa55@127.0.0.1:3128",
       "HTTPS_PROXY \"htttp://" + R + "@127.0.0.1:3128\": unsupported proxy scheme \"htttp\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshWhm();
    ChildResult r = connect(platformServer.url("/api/v1/"), {.env = {"HTTPS_PROXY=" + c.proxy}});

    expectFatal(r, "Post \"" + platformServer.url(kChallengePath) + "\": " + c.fault);
    EXPECT_TRUE(whm_->issued().empty());
    std::vector<std::string> forms = testing_support::ShownForms("pr0xy-pa55");
    testing_support::ExpectNoSecrets({r.err, r.out}, forms);
  }
  EXPECT_TRUE(platformServer.requests().empty());
}

// A challenge answer whose JSON value is complete is used at once, however
// its body goes on: chunked without its last chunk, a stated length longer
// than the value, no length on a connection held open. That connection is
// not used again: the server reads one request per connection and holds
// the first one open, so the delivery succeeds only over a fresh one.
TEST_F(Faults, AChallengeAnswerEndsWithItsValue) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
  struct Case {
    const char* name;
    std::function<std::string(const std::string& value)> answer;
  };
  const Case cases[] = {
      {"chunked without its last chunk",
       [&](const std::string& value) {
         std::ostringstream size;
         size << std::hex << value.size();
         return head + "Transfer-Encoding: chunked\r\n\r\n" + size.str() + "\r\n" + value + "\r\n";
       }},
      {"a stated length longer than the value",
       [&](const std::string& value) {
         return head + "Content-Length: " + std::to_string(value.size() + 100) + "\r\n\r\n" + value;
       }},
      {"no length, the connection held open", [&](const std::string& value) { return head + "\r\n" + value; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshWhm();
    BrokenServer platformServer(
        [&](int port) {
          std::string callback = "http://127.0.0.1:" + std::to_string(port) + "/cb";
          nlohmann::json data = {{"callback_url", callback}, {"challenge", kFaultChallenge}, {"scope", {"list-accts"}}};
          return c.answer(nlohmann::json{{"data", data}}.dump());
        },
        BrokenServer::Then::Stall);

    ChildResult r = connect(platformServer.url("/api/v1/"), {.limit = std::chrono::seconds(10)});

    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "Server '" + kFaultHost + "' successfully added to the tavrell.\n");
    EXPECT_EQ(platformServer.requests(), 2) << "the challenge and the delivery, each on a connection of its own";
    EXPECT_EQ(whm_->tokens().size(), 1u);
  }
}

// A platform that takes the connection and never says a word holds the run
// for the handshake's bound of 10 seconds, not for the 30 of connecting.
TEST_F(Faults, ATlsHandshakeThatNeverCompletesEndsTheRun) {
  testing_support::Listener silent;
  std::string base = "https://127.0.0.1:" + std::to_string(silent.port()) + "/api/v1/";

  ChildResult r = connect(base);

  expectFatal(r, "Post \"https://127.0.0.1:" + std::to_string(silent.port()) + kChallengePath +
                     "\": TLS handshake did not complete within 10 seconds");
  EXPECT_TRUE(whm_->issued().empty());
}

// SSL_CERT_FILE naming something other than a regular file (a FIFO no one
// writes to, a device) fails the first request at once; nothing is made.
TEST_F(Faults, ABundleThatIsNoRegularFileIsRefusedAtOnce) {
  std::string fifo = dir_.file("bundle-fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << strerror(errno);
  struct Case {
    const char* name;
    std::string path;
  };
  const Case cases[] = {
      {"a FIFO", fifo},
      {"a device", "/dev/zero"},
  };
  HttpsServer platformServer(platform("https://unused.invalid/"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildResult r = connect(platformServer.url("/api/v1/"),
                            {.env = {"SSL_CERT_FILE=" + c.path}, .limit = std::chrono::seconds(20)});
    expectFatal(r, "Post \"" + platformServer.url(kChallengePath) + "\": trusted certificate authorities: read " +
                       c.path + ": not a regular file");
    EXPECT_TRUE(platformServer.requests().empty());
    EXPECT_TRUE(whm_->issued().empty());
  }
}

// A package update or `cat a b > bundle` rewrites the bundle in place while
// a run goes on. The run goes on with the authorities it read: here the
// callback's authority stood in the bundle when the run read it, far past
// where the rewritten file now ends, and is first needed after the rewrite.
TEST_F(Faults, ABundleRewrittenDuringARunDoesNotChangeIt) {
  std::string ca = testing_support::CertPem("ca");
  std::string bundle = dir_.write("bundle.pem", ca + std::string(3 * 4096, '#') + "\n" +
                                                    testing_support::CertPem("unknown-ca"));
  HttpsServer callback([](const httplib::Request&, httplib::Response&) {}, {.tls = true, .cert = "unknown-leaf"});
  HttpsServer platformServer([&](const httplib::Request& req, httplib::Response& res) {
    if (req.path == kChallengePath) {
      std::ofstream(bundle, std::ios::binary | std::ios::trunc) << ca;  // the same file, now shorter
    }
    platform(callback.url("/cb"))(req, res);
  });

  ChildResult r = connect(platformServer.url("/api/v1/"), {.env = {"SSL_CERT_FILE=" + bundle}});

  EXPECT_EQ(r.signal, 0) << "ended by a signal";
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "Server '" + kFaultHost + "' successfully added to the tavrell.\n");
  EXPECT_EQ(whm_->tokens().size(), 1u);
}

// Every signal that ends a process by default and that an operator or a
// supervisor sends (Ctrl-\, a supervisor's own choice, a timer, a limit
// reached) arrives while the key is delivered: the token is taken back,
// then the run ends by that signal, without a core image even where one
// would be written.
TEST_F(Faults, EverySignalThatEndsTheRunTakesTheTokenBackFirst) {
  const int signals[] = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};
  for (int sig : signals) {
    SCOPED_TRACE(strsignal(sig));
    freshWhm();
    TempDir cores;
    std::atomic<bool> answered{false};
    std::unique_ptr<HttpsServer> platformServer = signallingPlatform(sig, answered);
    ChildResult r = connect(platformServer->url("/api/v1/"), {.wrapper = dumpingCoresIn(cores.path())});
    answered = true;

    expectEndedBy(r, sig);
    EXPECT_FALSE(r.coreDumped);
    EXPECT_TRUE(std::filesystem::is_empty(cores.path()));
    EXPECT_EQ(functions(whm_->calls()), kTakenBack);
    EXPECT_TRUE(whm_->tokens().empty());
  }
}

// The delivery was refused and the token is being taken back when the
// interrupt comes, with a whmapi1 that does not end: what is left of the
// revocation gets the same 5 seconds as one that an interrupt starts.
TEST_F(Faults, AnInterruptDuringARevocationEndsTheRunInTime) {
  std::unique_ptr<HttpsServer> platformServer = platformOnItself([](httplib::Response& res) { res.status = 403; });
  ChildResult r = connect(platformServer->url("/api/v1/"),
                          {.env = {"FAKE_WHM_SIGNAL=api_token_revoke:15", "FAKE_WHM_SLEEP=api_token_revoke:600"},
                           .limit = std::chrono::seconds(30)});

  expectEndedBy(r, SIGTERM, "revoke api token: signal: killed");
  EXPECT_EQ(functions(whm_->calls()), kRevocationCut);
  EXPECT_TRUE(whm_->tokens().empty()) << "the stand-in took the token back before it stalled";
}

// whmapi1 made the token and ended, but left a process behind that holds
// its output pipe for as long as the program runs. After an interrupt the
// program takes the answer that is in the pipe, takes the token back and
// ends, instead of waiting for that process.
TEST_F(Faults, AnInterruptDoesNotWaitForWhatWhmapi1LeftRunning) {
  std::unique_ptr<HttpsServer> platformServer = platformOnItself();
  std::string lingering = "(while kill -0 $PPID 2>/dev/null; do sleep 0.1; done) &";
  ChildResult r = connect(platformServer->url("/api/v1/"),
                          {.whmBin = faultyWhm("api_token_create", lingering),
                           .env = {"FAKE_WHM_SIGNAL=api_token_create:15"},
                           .limit = std::chrono::seconds(20)});

  ASSERT_FALSE(r.timedOut) << "the run waited for the process whmapi1 left";
  expectEndedBy(r, SIGTERM);
  EXPECT_EQ(functions(whm_->calls()), kTakenBack);
  EXPECT_TRUE(whm_->tokens().empty());
}


// Standard error or standard output may be a non-blocking pipe (or
// terminal) that another program set so, read by a slow reader: a line
// longer than the pipe holds still arrives whole, however often the
// descriptor is full on the way.
TEST_F(Faults, ALineArrivesWholeThroughAFullNonBlockingPipe) {
  const std::string longHost = std::string(100000, 'h') + ".example.test";
  struct Case {
    const char* name;
    int fd;
    std::function<void(httplib::Response&)> refusal;  // of the challenge; none: accepted
  };
  const Case cases[] = {
      {"a fatal line of a MiB on standard error", 2,
       [](httplib::Response& res) {
         res.status = 500;
         res.set_content(std::string(kHugeBody, 'e'), "text/plain");
       }},
      {"a success line of 100 kB on standard output", 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshWhm();
    std::unique_ptr<HttpsServer> platformServer = platformOnItself();
    HttpsServer refusing([&](const httplib::Request&, httplib::Response& res) { c.refusal(res); });
    std::string base = c.refusal ? refusing.url("/api/v1/") : platformServer->url("/api/v1/");
    std::string keyFile = dir_.write("key", kFaultKey + "\n", 0600);
    std::vector<std::string> env = environment();
    env.push_back("FAKE_WHM_HOSTNAME=" + longHost);

    ChildResult r = testing_support::RunChildWithSlowReader(
        {testing_support::BinaryPath(), "connect-server", "--api-key-file", keyFile, "--base-api-url", base}, env,
        c.fd, std::chrono::seconds(60));
    shown_.push_back(r.out);
    shown_.push_back(r.err);

    ASSERT_FALSE(r.timedOut);
    if (c.refusal) {
      EXPECT_EQ(r.exitStatus, 1);
      EXPECT_EQ(r.out, "");
      expectCutAtTheCap(r);
    } else {
      EXPECT_EQ(r.exitStatus, 0) << r.err;
      EXPECT_EQ(r.out, "Server '" + longHost + "' successfully added to the tavrell.\n");
      EXPECT_EQ(r.err, "");
    }
  }
}

}  // namespace
