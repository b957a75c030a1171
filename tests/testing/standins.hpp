// Test-side handles on the local stand-ins for WHM's whmapi1 and the platform.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/temp_dir.hpp"

namespace testing_support {

// A private fake whmapi1: a state directory and a bin directory holding a
// `whmapi1` symlink to the stand-in. Put binDir() first on PATH and
// stateDir() in FAKE_WHM_STATE (env() gives both) for the code under test.
class FakeWhm {
 public:
  FakeWhm();

  const std::string& binDir() const { return bin_; }
  const std::string& stateDir() const { return state_; }
  // binDir()/whmapi1
  std::string program() const { return bin_ + "/whmapi1"; }
  // The server's one-run-at-a-time lock, in this stand-in's own folder
  // (never the machine's /run/lock); ProgramEnv names it in TVR_LOCK_FILE.
  std::string lockFile() const { return dir_.path() + "/server.lock"; }
  // "PATH=<binDir>:<PATH>" and "FAKE_WHM_STATE=<stateDir>", for RunChild.
  std::vector<std::string> env() const;

  // The tokens that exist now: name -> token text.
  std::map<std::string, std::string> tokens() const;
  // The acls the token `name` was made with, in order.
  std::vector<std::string> acls(const std::string& name) const;
  // One line per call: the arguments after the program name.
  std::vector<std::string> calls() const;
  // The function of each call (the word after "--output jsonpretty"), in order.
  std::vector<std::string> functions() const;
  // Every token ever made, revoked ones included.
  std::vector<std::string> issued() const;
  // One line per call on what the tool inherited from its caller:
  // "FUNCTION fds=<descriptors above 2> core=<RLIMIT_CORE> sigpipe=<default|ignored> group=<own|caller's>".
  std::vector<std::string> processes() const;
  // The process id of the last call's caller, or -1 before any call.
  pid_t callerPid() const;

 private:
  TempDir dir_;
  std::string bin_;
  std::string state_;
};

// The changes to the environment (for RunChild) under which the program runs
// against `whm`: its whmapi1, state and lock file, `host` as the server's host name, the
// test authority as the one trusted, no proxy and no key in the environment.
std::vector<std::string> ProgramEnv(const FakeWhm& whm, const std::string& host);

// The fake platform running as a child process on 127.0.0.1 with the test
// server certificate, expecting `apiKey` as its bearer token. `options` are
// added to the command line (later options win: "--cert", "--key" may be
// replaced). Stopped with SIGTERM, and reaped, when the value dies.
class FakePlatform {
 public:
  explicit FakePlatform(const std::string& apiKey, const std::vector<std::string>& options = {});
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;
  ~FakePlatform();

  int port() const { return port_; }
  // "https://127.0.0.1:<port>/api/v1/"
  std::string baseUrl() const;
  // One parsed JSON object per request served so far.
  std::vector<nlohmann::json> records() const;
  // The record file as written, to check that no secret is in it.
  std::string recordText() const;

 private:
  void stop();

  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// Lower-case hex SHA-256 of `text`.
std::string Sha256Hex(const std::string& text);

// The lines of a file, without their line feeds; empty when it is missing.
std::vector<std::string> ReadLines(const std::string& path);

}  // namespace testing_support
