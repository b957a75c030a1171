// The fixture of the end-to-end tests: the built program run against the
// stand-ins, everything each run showed kept, and at the end of every test a
// scan of it for the secrets.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/child.hpp"
#include "testing/standins.hpp"
#include "testing/temp_dir.hpp"

namespace testing_support {

// What a test's runs use and must never show.
struct ProgramSetup {
  std::string apiKey;     // in the key file of connect(); never shown, nor in double quotes
  std::string challenge;  // the platform's (platformOptions()); empty: the stand-in's own
  std::string host;       // the host name the whmapi1 stand-in gives
  std::vector<std::string> secrets;  // more texts no output may hold: parts of the above, a left token
};

class ProgramTest : public ::testing::Test {
 protected:
  explicit ProgramTest(ProgramSetup setup) : setup_(std::move(setup)) {}

  // The program with `args`, under ProgramEnv(*whm_, host) changed by `env`.
  ChildResult run(std::vector<std::string> args, std::vector<std::string> env = {});
  // connect-server with the key in a 0600 file and the platform's address
  // as the base address, then `args`.
  ChildResult connect(const FakePlatform& platform, std::vector<std::string> args = {},
                      std::vector<std::string> env = {});
  // A run made some other way: its outputs are scanned too.
  const ChildResult& shown(const ChildResult& result);

  // The platform stand-in's options: the challenge, the rights list-accts
  // and create-user, then `extra`.
  std::vector<std::string> platformOptions(std::vector<std::string> extra = {}) const;

  // A token `name` with `acls` in the store, as if an earlier connection
  // had made it; its text is one of the secrets.
  void leaveToken(const std::string& name, const std::vector<std::string>& acls);

  // A token store of its own for the next case; the tokens the last one
  // issued are still looked for in every output.
  void freshWhm();

  // Whatever a test checks, no run may show the API key, the challenge, a
  // token WHM issued or the setup's other secrets.
  void TearDown() override;

  TempDir dir_;
  std::unique_ptr<FakeWhm> whm_ = std::make_unique<FakeWhm>();

 private:
  ProgramSetup setup_;
  std::vector<std::string> issued_;
  std::vector<std::string> shown_;
};

}  // namespace testing_support
