// Cuts this test program off from every network but its own loopback.
//
// Tests that look up names which must not resolve (".invalid") would
// otherwise send a DNS query to the configured name server. In a network
// namespace of their own, with only loopback up, the query fails locally and
// nothing leaves the machine, while servers on 127.0.0.1 keep working.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testing_support {

// Moves the whole process into a new network namespace with loopback up
// (as root, or else through a user namespace of its own). Call it before the
// process starts any thread. Returns "" on success, else why it could not.
std::string IsolateNetwork();

// The same for a whole test program, before its first test runs:
//   const auto* const kNetwork = testing_support::IsolatedNetworkEnvironment::Add();
// and kNetwork->why() is "" once the network is isolated, else why not.
class IsolatedNetworkEnvironment : public ::testing::Environment {
 public:
  static const IsolatedNetworkEnvironment* Add();
  void SetUp() override { why_ = IsolateNetwork(); }
  const std::string& why() const { return why_; }

 private:
  std::string why_ = "not tried";
};

}  // namespace testing_support
