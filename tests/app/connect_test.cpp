// The connect-server action, run through the parser with a recording connect
// operation: exactly what the operation is handed, and when it is not called.
#include "app/connect.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "app/app.hpp"
#include "app/standard_logger.hpp"
#include "testing/captured_output.hpp"
#include "testing/scoped.hpp"
#include "testing/temp_dir.hpp"

namespace app {
namespace {

using flags::Outcome;

using testing_support::ScopedEnv;

// What the recording operation saw when it was called. The wanted calls in the table below fill in
// the first four fields alone, so the last three stay false there and are checked on the recorded
// call with EXPECT_TRUE instead of being compared.
struct Call {
  std::string apiKey;
  bool allowUnsecure = false;
  std::string baseUrl;
  std::string serverGuid;
  bool errWriterIsTheAppsErrorOutput = false;
  bool loggerIsStandard = false;
  bool ctxLivesForever = false;
};

// `call` is empty when the run ended before it reached the operation. `out` holds the app's normal
// output; what went to the error output is not kept.
struct Ran {
  Outcome outcome;
  std::optional<Call> call;
  std::string out;
};

Ran runApp(const std::vector<std::string>& args, support::Error result = support::Error()) {
  std::optional<Call> call;
  testing_support::CapturedOutput out, err;
  // The lambda holds `err`, `call` and `result` by reference, so it may be called only while
  // runApp is still running; flags::Run below does that.
  ConnectOperation record = [&](const support::Context& ctx, support::Writer errWriter, const secret::String& apiKey,
                                bool allowUnsecure, const std::string& baseUrl, const std::string& serverGuid,
                                apiclient::Logger& logger, commands::ConnectReport&) {
    // This write must come before the Call is built: the comparison with err.text() holds only if
    // the writer handed over is the app's error output and nothing was written to it earlier.
    errWriter.Write("to the error output\n");
    call = Call{apiKey.Reveal(),
                allowUnsecure,
                baseUrl,
                serverGuid,
                err.text() == "to the error output\n",
                dynamic_cast<StandardLogger*>(&logger) != nullptr,
                ctx.err().ok() && !ctx.deadline().has_value() && ctx.wakeFd() < 0};
    return result;
  };
  // The parser expects the program name first, and the help text checked further down begins with
  // it. Callers pass only what follows, starting with the command.
  std::vector<std::string> argv{"tavrell-cpanel-plugin"};
  argv.insert(argv.end(), args.begin(), args.end());
  RunState state;
  Outcome outcome = flags::Run(app(record, state), argv, {out.writer(), err.writer()});
  return Ran{outcome, call, out.text()};
}

TEST(ConnectServerAction, HandsTheOperationTheKeyAndOptionValues) {
  testing_support::TempDir dir;
  // The blank and the newline around the key are there on purpose: the cases want plain "cli-key",
  // so the action has to trim what it reads.
  std::string cliFile = dir.write("cli-key", " cli-key\n");
  std::string envFile = dir.write("env-key", "env-key");
  ScopedEnv noEnvKey("TVR_API_KEY", nullptr);

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> keyFileEnv;  // TVR_API_KEY_FILE
    std::optional<std::string> keyEnv;      // TVR_API_KEY
    Call want;
  };
  // The cases mix the accepted spellings: one dash or two, a value as the next argument or joined
  // with "=". In the last one TVR_API_KEY_FILE is set but empty, which names no file, so the key
  // comes from TVR_API_KEY, trimmed from " key-from-env " to "key-from-env".
  const Case cases[] = {
      {"key file on the command line, nothing else", {"connect-server", "--api-key-file", cliFile}, {}, {},
       Call{"cli-key", false, "", ""}},
      {"every option", {"connect-server", "--allow-unsecure-connection", "--base-api-url", "https://127.0.0.1:1/",
                        "-server-guid=g-1", "-api-key-file", cliFile},
       {}, {}, Call{"cli-key", true, "https://127.0.0.1:1/", "g-1"}},
      {"unsecure joined false", {"connect-server", "--allow-unsecure-connection=false", "--api-key-file", cliFile},
       {}, {}, Call{"cli-key", false, "", ""}},
      {"key file from the environment", {"connect-server"}, envFile, {}, Call{"env-key", false, "", ""}},
      {"command line wins over the environment", {"connect-server", "--api-key-file", cliFile}, envFile, {},
       Call{"cli-key", false, "", ""}},
      {"empty key file variable is an empty value", {"connect-server", "--server-guid", "g"}, "", " key-from-env ",
       Call{"key-from-env", false, "", "g"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both variables are put back at the end of each round, so no case sees the environment of the
    // one before.
    ScopedEnv keyFile("TVR_API_KEY_FILE", c.keyFileEnv);
    ScopedEnv key("TVR_API_KEY", c.keyEnv);

    Ran run = runApp(c.args);

    EXPECT_EQ(run.outcome.kind, Outcome::Kind::ActionRan);
    EXPECT_EQ(run.outcome.err.message(), "");
    ASSERT_TRUE(run.call.has_value());
    EXPECT_EQ(run.call->apiKey, c.want.apiKey);
    EXPECT_EQ(run.call->allowUnsecure, c.want.allowUnsecure);
    EXPECT_EQ(run.call->baseUrl, c.want.baseUrl);
    EXPECT_EQ(run.call->serverGuid, c.want.serverGuid);
    EXPECT_TRUE(run.call->errWriterIsTheAppsErrorOutput);
    EXPECT_TRUE(run.call->loggerIsStandard);
    EXPECT_TRUE(run.call->ctxLivesForever);
  }
}

TEST(ConnectServerAction, ReturnsTheOperationsErrorUnchanged) {
  testing_support::TempDir dir;
  std::string keyFile = dir.write("key", "k");
  support::Error failure = support::Error::New("platform said no");

  Ran run = runApp({"connect-server", "--api-key-file", keyFile}, failure);

  // ActionRan says that the action was reached, not that it succeeded; the failure itself travels
  // in `err`.
  EXPECT_EQ(run.outcome.kind, Outcome::Kind::ActionRan);
  EXPECT_TRUE(run.outcome.err.is(failure));
}

TEST(ConnectServerAction, KeyFailureStopsBeforeTheOperation) {
  testing_support::TempDir dir;
  // Mode 0644 lets group and others read the file, which the action refuses. Both runs below use
  // this file, so only --help makes the difference between them.
  std::string openKey = dir.write("open-key", "k", 0644);
  // Help must win even over a key file the action would refuse.
  const std::vector<std::string> helpArgs = {"connect-server", "--allow-unsecure-connection", "--api-key-file",
                                             openKey, "--base-api-url", "u", "--server-guid", "g", "--help"};
  Ran help = runApp(helpArgs);
  EXPECT_EQ(help.outcome.kind, Outcome::Kind::Shown);
  EXPECT_FALSE(help.call.has_value());
  // rfind with position 0 can match only at the very start, so this is a prefix test; the help
  // text after the prefix is free to change.
  EXPECT_EQ(help.out.rfind("NAME:\n   tavrell-cpanel-plugin connect-server - ", 0), 0u) << help.out;

  Ran refused = runApp({"connect-server", "--api-key-file", openKey, "--server-guid", "g"});
  EXPECT_EQ(refused.outcome.kind, Outcome::Kind::ActionRan);
  EXPECT_FALSE(refused.call.has_value());
  EXPECT_EQ(refused.outcome.err.message(),
            "API key file '" + openKey + "' must have permissions read and write only for owner.");
}

}  // namespace
}  // namespace app
