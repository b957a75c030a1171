#include "app/tokens.hpp"

#include "commands/tokens.hpp"

namespace app {
namespace {

using Workflow = support::Error (*)(const support::Context&, commands::Report&);

// The two commands differ only in name, usage and workflow: no options of
// their own, no key.
flags::Command tokenCommand(RunState& state, std::string name, std::string usage, Workflow workflow) {
  flags::Command command;
  command.name = std::move(name);
  command.usage = std::move(usage);
  command.flags = WithRunFlags({});
  command.action = RunAction(state, command.name,
                             [workflow](const flags::CommandContext&, const support::Context& ctx,
                                        commands::Report& report) { return workflow(ctx, report); });
  return command;
}

}  // namespace

flags::Command statusCmd(RunState& state) {
  return tokenCommand(state, "status",
                      "Shows whether the token that gives the Tavrell access exists (exit status 4: it does not)",
                      commands::Status);
}

flags::Command disconnectServerCmd(RunState& state) {
  return tokenCommand(state, "disconnect-server", "Revokes the token that gives the Tavrell access to this server",
                      commands::DisconnectServer);
}

}  // namespace app
