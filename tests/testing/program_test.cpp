#include "testing/program_test.hpp"

#include <filesystem>
#include <fstream>

#include "support/format.hpp"
#include "testing/paths.hpp"
#include "testing/secrets.hpp"

namespace testing_support {
namespace {

const std::string kLeftTokenText = "LEFTOVERTOKEN0000000000000000000";

}  // namespace

ChildResult ProgramTest::run(std::vector<std::string> args, std::vector<std::string> env) {
  std::vector<std::string> argv = {BinaryPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> changes = ProgramEnv(*whm_, setup_.host);
  changes.insert(changes.end(), env.begin(), env.end());
  return shown(RunChild(argv, changes));
}

ChildResult ProgramTest::connect(const FakePlatform& platform, std::vector<std::string> args,
                                 std::vector<std::string> env) {
  std::string keyFile = dir_.write("key", setup_.apiKey + "\n", 0600);
  std::vector<std::string> argv = {"connect-server", "--api-key-file", keyFile, "--base-api-url", platform.baseUrl()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, env);
}

// Returns its own argument, so the reference lives only as long as the caller's object; run()
// copies from it before the temporary is gone.
const ChildResult& ProgramTest::shown(const ChildResult& result) {
  shown_.push_back(result.out);
  shown_.push_back(result.err);
  return result;
}

std::vector<std::string> ProgramTest::platformOptions(std::vector<std::string> extra) const {
  std::vector<std::string> options = {"--challenge", setup_.challenge, "--scope", "list-accts,create-user"};
  options.insert(options.end(), extra.begin(), extra.end());
  return options;
}

void ProgramTest::leaveToken(const std::string& name, const std::vector<std::string>& acls) {
  std::filesystem::create_directories(whm_->stateDir() + "/tokens");
  // One file per token, named after it: the token's text on the first line, then one right per
  // line.
  std::ofstream out(whm_->stateDir() + "/tokens/" + name);
  out << kLeftTokenText << "\n";
  for (const std::string& acl : acls) out << acl << "\n";
}

void ProgramTest::freshWhm() {
  for (const std::string& token : whm_->issued()) issued_.push_back(token);
  whm_ = std::make_unique<FakeWhm>();
}

void ProgramTest::TearDown() {
  std::vector<std::string> secrets = {setup_.apiKey, support::Quote(setup_.apiKey), kLeftTokenText};
  // The empty string is part of every text, so an unset challenge is left out of the search.
  if (!setup_.challenge.empty()) secrets.push_back(setup_.challenge);
  secrets.insert(secrets.end(), setup_.secrets.begin(), setup_.secrets.end());
  freshWhm();
  secrets.insert(secrets.end(), issued_.begin(), issued_.end());
  ExpectNoSecrets(shown_, secrets);
}

}  // namespace testing_support
