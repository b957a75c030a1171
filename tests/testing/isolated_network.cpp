/*
 * Moves the process into a fresh network namespace and brings its loopback interface up, either by
 * a direct call or through a gtest environment. Failures come back as text, with "" for success.
 */
#include "testing/isolated_network.hpp"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "testing/namespaces.hpp"

namespace testing_support {

namespace {

std::string loopbackUp() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::string("socket: ") + std::strerror(errno);
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  std::string why;
  // The current flags are read first because SIOCSIFFLAGS replaces the whole set; only IFF_UP is
  // to change.
  if (ioctl(fd, SIOCGIFFLAGS, &ifr) != 0) {
    why = std::string("reading the flags of lo: ") + std::strerror(errno);
  } else if ((ifr.ifr_flags & IFF_UP) == 0) {
    ifr.ifr_flags |= IFF_UP;
    if (ioctl(fd, SIOCSIFFLAGS, &ifr) != 0) why = std::string("bringing lo up: ") + std::strerror(errno);
  }
  close(fd);
  return why;
}

}  // namespace

std::string IsolateNetwork() {
  std::string why = UnshareAsRoot(CLONE_NEWNET);
  if (!why.empty()) return "cannot make a network namespace: " + why;
  return loopbackUp();
}

const IsolatedNetworkEnvironment* IsolatedNetworkEnvironment::Add() {
  auto* environment = new IsolatedNetworkEnvironment;  // gtest owns it
  ::testing::AddGlobalTestEnvironment(environment);
  return environment;
}

}  // namespace testing_support
