/*
 * Runs the code under test against local substitutes and reads back what they wrote. FakeWhm only
 * lays out directories and a symlink and hands out environment changes; its accessors read the
 * state files afresh, so a result shows the moment of the call. FakePlatform owns a child process:
 * its constructor returns only once the child has reported a port, and stop() ends and reaps it.
 * Both keep their files in a temporary directory of their own.
 */
#include "testing/standins.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "testing/child.hpp"
#include "testing/https_server.hpp"
#include "testing/paths.hpp"

extern char** environ;

namespace testing_support {
namespace {

constexpr int kStartLimitMs = 20000;
constexpr int kStopLimitMs = 10000;

// Waits up to `limitMs` for the child to end; false when it is still running.
bool waitForExit(pid_t pid, int limitMs) {
  // Through syscall(): the libc header of this release lacks C linkage for it.
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  // A pidfd turns readable when the process ends, which gives the wait a limit that waitpid()
  // lacks. On a timeout the child stays unreaped, so the caller can still signal this pid. Without
  // a pidfd, the waitpid() below waits without limit.
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    int ready;
    do {
      ready = poll(&p, 1, limitMs);
    } while (ready < 0 && errno == EINTR);
    close(pidfd);
    if (ready == 0) return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

}  // namespace

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string Sha256Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("sha256 failed");
  }
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: byte 0x3a gives "3a".
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

// ---- FakeWhm ----------------------------------------------------------------

FakeWhm::FakeWhm() : bin_(dir_.file("bin")), state_(dir_.file("state")) {
  std::filesystem::create_directories(bin_);
  std::filesystem::create_directories(state_);
  std::filesystem::create_symlink(FixturesDir() + "/fake_whmapi1", program());
}

std::vector<std::string> FakeWhm::env() const {
  const char* path = std::getenv("PATH");
  // The fake's directory comes first so that its whmapi1 is found before an installed one. An
  // unset or empty PATH adds no colon, since an empty entry would mean the current directory.
  return {"PATH=" + bin_ + (path != nullptr && *path != '\0' ? std::string(":") + path : ""),
          "FAKE_WHM_STATE=" + state_};
}

std::vector<std::string> ProgramEnv(const FakeWhm& whm, const std::string& host) {
  std::vector<std::string> env = whm.env();
  for (const std::string& change : TestAuthorityEnv()) env.push_back(change);
  env.insert(env.end(), {"TVR_API_KEY", "TVR_API_KEY_FILE", "FAKE_WHM_HOSTNAME=" + host, "TVR_LOCK_FILE=" + whm.lockFile()});
  return env;
}

std::map<std::string, std::string> FakeWhm::tokens() const {
  std::map<std::string, std::string> out;
  std::error_code ignored;
  // With the error code, a tokens directory that does not exist yet gives an empty map instead of
  // an exception.
  for (const auto& entry : std::filesystem::directory_iterator(state_ + "/tokens", ignored)) {
    std::vector<std::string> lines = ReadLines(entry.path().string());
    out[entry.path().filename().string()] = lines.empty() ? "" : lines[0];
  }
  return out;
}

std::vector<std::string> FakeWhm::acls(const std::string& name) const {
  std::vector<std::string> lines = ReadLines(state_ + "/tokens/" + name);
  // The first line is the token itself. An unknown name gives the same empty result as a token
  // without acls.
  if (!lines.empty()) lines.erase(lines.begin());
  return lines;
}

std::vector<std::string> FakeWhm::calls() const { return ReadLines(state_ + "/calls.log"); }

std::vector<std::string> FakeWhm::functions() const {
  std::vector<std::string> out;
  for (const std::string& call : calls()) {
    // "--output jsonpretty version" gives "version"; a shorter line gives an empty string, so
    // positions still match calls().
    std::istringstream words(call);
    std::string output, format, function;
    words >> output >> format >> function;
    out.push_back(function);
  }
  return out;
}

std::vector<std::string> FakeWhm::issued() const { return ReadLines(state_ + "/issued"); }

std::vector<std::string> FakeWhm::processes() const { return ReadLines(state_ + "/processes.log"); }

pid_t FakeWhm::callerPid() const {
  std::vector<std::string> lines = ReadLines(state_ + "/caller.pid");
  return lines.empty() ? -1 : static_cast<pid_t>(std::atoi(lines[0].c_str()));
}

// ---- FakePlatform -------------------------------------------------------------

FakePlatform::FakePlatform(const std::string& apiKey, const std::vector<std::string>& options) {
  std::vector<std::string> args = {FixturesDir() + "/fake_platform",
                                   "--cert", CertsDir() + "/server.pem",
                                   "--key", CertsDir() + "/server.key",
                                   "--api-key-file", dir_.write("api-key", apiKey + "\n"),
                                   "--record", dir_.file("records.jsonl")};
  args.insert(args.end(), options.begin(), options.end());

  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child, except for the duplicate on descriptor 1,
  // where dup2 clears the flag.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Once this copy is closed, a child that dies early ends the read loop at once instead of at the
  // deadline.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    throw std::runtime_error("cannot start fake_platform");
  }

  // Read "port N\n", bounded in time.
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartLimitMs);
  // The line may come in pieces, such as "port 80" and then "81\n", so the loop collects until the
  // line feed.
  while (line.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) == 0) break;
    char c[64];
    ssize_t n = read(fds[0], c, sizeof c);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    line.append(c, static_cast<size_t>(n));
  }
  close(fds[0]);
  // Skips the five characters of "port ", so "port 8081\n" gives 8081. Other text leaves the port
  // at 0.
  if (line.rfind("port ", 0) == 0) port_ = std::atoi(line.c_str() + 5);
  if (port_ <= 0) {
    // The destructor does not run when a constructor throws, so the child must be ended here.
    stop();
    throw std::runtime_error("fake_platform did not report its port (got \"" + line + "\")");
  }
}

FakePlatform::~FakePlatform() { stop(); }

void FakePlatform::stop() {
  // Guards kill(), for which 0 and -1 mean whole sets of processes; it also makes a second call
  // harmless.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  if (!waitForExit(pid_, kStopLimitMs)) {
    kill(pid_, SIGKILL);
    waitForExit(pid_, kStopLimitMs);
  }
  pid_ = -1;
}

std::string FakePlatform::baseUrl() const { return "https://127.0.0.1:" + std::to_string(port_) + "/api/v1/"; }

std::vector<nlohmann::json> FakePlatform::records() const {
  std::vector<nlohmann::json> out;
  for (const std::string& line : ReadLines(dir_.file("records.jsonl"))) out.push_back(nlohmann::json::parse(line));
  return out;
}

std::string FakePlatform::recordText() const { return ReadFile(dir_.file("records.jsonl")); }

}  // namespace testing_support
