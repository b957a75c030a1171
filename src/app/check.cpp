/*
 * Builds the check command and the key check it contributes. The action turns the parsed options
 * into a CheckOptions, handing over the key and token checks as callbacks, and lets
 * commands::RunChecks decide when they run. The returned list goes into the report, then
 * failures() condenses it into the error that ends the run. A warning stays in the list but does
 * not fail the command.
 */
#include "app/check.hpp"

#include <string>

#include "app/api_key_file.hpp"
#include "app/connect.hpp"
#include "app/standard_logger.hpp"
#include "commands/report.hpp"
#include "commands/tokens.hpp"

namespace app {
namespace {

// Failed checks by name, for the fatal line.
support::Error failures(const std::vector<commands::Check>& checks) {
  std::string names;
  size_t failed = 0;
  for (const commands::Check& check : checks) {
    if (check.result != commands::CheckResult::Fail) continue;
    // The post-increment both counts the failure and leaves the separator off the first name.
    // Failures a and b among five checks give "2 of 5 checks failed: a, b".
    names += (failed++ == 0 ? "" : ", ") + check.name;
  }
  if (failed == 0) return support::Error();
  return support::Error::New(std::to_string(failed) + " of " + std::to_string(checks.size()) + " checks failed: " +
                             names);
}

}  // namespace

commands::Check checkKey(const std::string& apiKeyFileValue, const support::Context& ctx) {
  support::Result<ApiKey> key = getApiKey(apiKeyFileValue, ctx);
  // A key that cannot be read becomes a failed check rather than an error, so it can be listed
  // beside other results.
  if (!key.ok()) return {"key", commands::CheckResult::Fail, key.error().message()};
  std::string detail =
      "read from " + key.value().from + ", " + std::to_string(key.value().value.Reveal().size()) + " characters";
  if (key.value().source == KeySource::kEnvironment) {
    // A key from the environment still works, so this is Warn, which failures() skips.
    return {"key", commands::CheckResult::Warn, detail + "; the environment is easily read, prefer a key file"};
  }
  return {"key", commands::CheckResult::Ok, detail};
}

flags::Command checkCmd(RunState& state) {
  flags::Command command;
  command.name = commands::CheckReport::kCommand;
  command.usage = "Checks whether this server can be connected, and why not, changing nothing";
  command.flags = WithRunFlags({AllowUnsecureConnectionFlag, ApiKeyFileFlag, BaseApiUrlFlag});
  command.action = RunAction<commands::CheckReport>(state,
                             [](const flags::CommandContext& c, const support::Context& ctx, commands::CheckReport& report) {
                               commands::CheckOptions options;
                               options.baseUrl = c.String(BaseApiUrlFlag.name);
                               options.allowUnsecure = c.Bool(AllowUnsecureConnectionFlag.name);
                               std::string keyFile = c.String(ApiKeyFileFlag.name);
                               // The file name is captured by value. With "-" a call reads
                               // standard input to its end, so a second call on a pipe would find
                               // nothing.
                               options.key = [keyFile](const support::Context& ctx) { return checkKey(keyFile, ctx); };
                               StandardLogger logger;
                               options.logger = &logger;
                               options.token = [&logger](const support::Context& ctx) {
                                 return commands::TokenCheck(ctx, logger);
                               };
                               std::string hostname;
                               // options holds pointers to the local hostname and logger, so it
                               // must not be used after this action returns.
                               options.hostname = &hostname;
                               std::vector<commands::Check> checks =
                                   commands::RunChecks(ctx, options, report.out, c.err);
                               // Stored before the verdict, so a failing run still reports each
                               // check.
                               report.checks = checks;
                               if (!hostname.empty()) report.host = hostname;
                               return failures(checks);
                             });
  return command;
}

}  // namespace app
