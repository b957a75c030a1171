/*
 * Defines the connect-server command and the flag objects that the check command shares with it.
 * The command's action reads the key through getApiKey, the other options from the parsed command
 * line, and passes them to the connect operation it was built with.
 */
#include "app/connect.hpp"

#include "app/api_key_file.hpp"
#include "app/flag_names.hpp"
#include "app/standard_logger.hpp"
#include "tavrell/apiclient/api.hpp"

namespace app {

namespace {

using flags::Flag;
using flags::Kind;

Flag apiKeyFileFlag() {
  Flag flag = flags::MakeFlag(std::string(kApiKeyFileName), Kind::Text, "");
  // This variable supplies the option's value, a path or "-", not the key itself. When the value
  // ends up empty, getApiKey goes on to TVR_API_KEY and then the prompt.
  flag.envVar = "TVR_API_KEY_FILE";
  return flag;
}

Flag baseApiUrlFlag() {
  Flag flag = flags::MakeFlag(std::string(kBaseApiUrlName), Kind::Text, "Overrides base API url.");
  flag.hidden = true;
  // A mistyped address is refused before anything runs: the key must never
  // go to a platform the user did not name.
  flag.check = [](const std::string& value) { return apiclient::ParseBaseUrl(value).error(); };
  return flag;
}

support::Error connectServerAction(const ConnectOperation& connectServer, const flags::CommandContext& c,
                                   const support::Context& ctx, commands::Report& report) {
  // The key comes first: when it cannot be had, nothing else happens.
  report.step = "key";
  support::Result<ApiKey> apiKey = getApiKey(c.String(ApiKeyFileFlag.name), ctx);
  // The error is returned unwrapped, so a caller can still compare it with errApiKeyNotSet().
  if (!apiKey.ok()) return apiKey.error();

  bool allowUnsecure = c.Bool(AllowUnsecureConnectionFlag.name);
  std::string baseUrl = c.String(BaseApiUrlFlag.name);
  std::string serverGuid = c.String(ServerGuidFlag.name);
  // The logger lives only for this call, so the operation must not keep a reference to it.
  StandardLogger logger;
  return connectServer(ctx, c.err, apiKey.value().value, allowUnsecure, baseUrl, serverGuid, logger);
}

}  // namespace

const Flag AllowUnsecureConnectionFlag =
    flags::MakeFlag(std::string(kAllowUnsecureConnectionName), Kind::Bool,
                    "Allow invalid certificate when connecting the server.");
// Built by a function at program start, so static initialisers in other source files must not read
// it; checkCmd and connectServerCmd read it when called.
const Flag ApiKeyFileFlag = apiKeyFileFlag();
const Flag BaseApiUrlFlag = baseApiUrlFlag();
const Flag ServerGuidFlag = flags::MakeFlag(std::string(kServerGuidName), Kind::Text, "Specifies explicit server-guid");

flags::Command connectServerCmd(ConnectOperation connectServer, RunState& state) {
  flags::Command command;
  command.name = "connect-server";
  command.usage = "Connects the server to the Tavrell";
  command.flags = WithRunFlags({AllowUnsecureConnectionFlag, ApiKeyFileFlag, BaseApiUrlFlag, ServerGuidFlag});
  // The operation is moved into the closure, which owns it from then on, so the action does not
  // depend on the parameter outliving this function.
  command.action = RunAction(state, command.name,
                             [connectServer = std::move(connectServer)](
                                 const flags::CommandContext& c, const support::Context& ctx,
                                 commands::Report& report) { return connectServerAction(connectServer, c, ctx, report); });
  return command;
}

}  // namespace app
