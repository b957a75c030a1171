// A test program with a network and an /etc/hosts of its own: servers on
// its loopback are reachable, and a name resolves only when the test has
// put it into its hosts file; nothing is asked of the machine's name
// servers, which the new network cannot reach.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "testing/temp_dir.hpp"

namespace testing_support {

// Add it before the first test runs, while the process has one thread:
//   const auto* const kHosts = testing_support::PrivateHostsEnvironment::Add();
// (every test file of a program that asks gets the same one);
// kHosts->why() is "" once the network and the hosts file are private, else
// why not (a test then skips).
class PrivateHostsEnvironment : public ::testing::Environment {
 public:
  static const PrivateHostsEnvironment* Add();
  void SetUp() override;
  const std::string& why() const { return why_; }

  // Makes `text` the whole of /etc/hosts, as every later look-up reads it.
  void setHosts(const std::string& text) const;

 private:
  std::string why_ = "not tried";
  TempDir dir_;
};

}  // namespace testing_support
