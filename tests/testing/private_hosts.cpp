#include "testing/private_hosts.hpp"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "testing/isolated_network.hpp"

namespace testing_support {

const PrivateHostsEnvironment* PrivateHostsEnvironment::Add() {
  // One per program, however many test files ask for it.
  static PrivateHostsEnvironment* const environment = [] {
    auto* made = new PrivateHostsEnvironment;  // gtest owns it
    ::testing::AddGlobalTestEnvironment(made);
    return made;
  }();
  return environment;
}

void PrivateHostsEnvironment::SetUp() {
  why_ = IsolateNetwork();
  if (!why_.empty()) return;
  auto failed = [](const std::string& what) { return what + ": " + std::strerror(errno); };
  std::string hosts = dir_.write("hosts", "127.0.0.1 localhost\n", 0644);
  // Bound over the machine's file in a mount namespace of this process's
  // own; writes go to the file in dir_.
  if (unshare(CLONE_NEWNS) != 0) {
    why_ = failed("unshare(CLONE_NEWNS)");
  } else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    why_ = failed("making / private");
  } else if (mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) {
    why_ = failed("binding a hosts file over /etc/hosts");
  }
}

void PrivateHostsEnvironment::setHosts(const std::string& text) const {
  // In place: the bind mount holds the file, not its name.
  std::ofstream out(dir_.file("hosts"), std::ios::trunc);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write the private hosts file");
}

}  // namespace testing_support
