/*
 * Runs nghttpd as a child process on a free loopback port, with its output going to a file in the
 * object's temporary directory. The constructor picks the port, spawns the server and polls until
 * a connection succeeds, so url() and log() are usable as soon as the object exists. The
 * destructor ends the child and collects it.
 */
#include "testing/nghttpd.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "testing/paths.hpp"
#include "testing/raw_servers.hpp"

extern char** environ;

namespace testing_support {

namespace {

void stopAndReap(pid_t pid) {
  kill(pid, SIGTERM);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::string Nghttpd::Program() {
  for (const char* path : {"/usr/sbin/nghttpd", "/usr/bin/nghttpd"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

Nghttpd::Nghttpd() {
  port_ = FreePort();
  std::vector<std::string> args = {Program(), "--verbose", "--echo-upload", "--address=127.0.0.1",
                                   "--htdocs=" + dir_.path(), std::to_string(port_),
                                   CertsDir() + "/server.key", CertsDir() + "/server.pem"};
  // These pointers lead into the strings of args, so args must stay unchanged until the spawn.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::string log = dir_.file("log");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Standard error shares the descriptor opened for standard output, and with it one file offset,
  // so neither stream overwrites the other in the log.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start nghttpd");

  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!TakesConnections(port_)) {
    // WNOHANG also reaps a child that ended by itself, for example because it could not bind the
    // port; ended then keeps stopAndReap() from signalling a pid that is no longer ours.
    bool ended = waitpid(pid_, nullptr, WNOHANG) == pid_;
    if (ended || std::chrono::steady_clock::now() > until) {
      // No destructor runs for a constructor that throws.
      if (!ended) stopAndReap(pid_);
      throw std::runtime_error("nghttpd does not take connections: " + ReadFile(log));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

Nghttpd::~Nghttpd() { stopAndReap(pid_); }

std::string Nghttpd::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::string Nghttpd::log() const { return ReadFile(dir_.file("log")); }

}  // namespace testing_support
