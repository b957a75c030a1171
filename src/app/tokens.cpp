#include "app/tokens.hpp"

#include "commands/tokens.hpp"

namespace app {

flags::Command statusCmd(RunState& state) {
  flags::Command command;
  command.name = "status";
  command.usage = "Shows whether the token that gives the Tavrell access exists (exit status 4: it does not)";
  command.flags = WithRunFlags({});
  command.action = RunAction(state, command.name,
                             [](const flags::CommandContext&, const support::Context& ctx, commands::Report& report) {
                               return commands::Status(ctx, report);
                             });
  return command;
}

flags::Command disconnectServerCmd(RunState& state) {
  flags::Command command;
  command.name = "disconnect-server";
  command.usage = "Revokes the token that gives the Tavrell access to this server";
  command.flags = WithRunFlags({});
  command.action = RunAction(state, command.name,
                             [](const flags::CommandContext&, const support::Context& ctx, commands::Report& report) {
                               return commands::DisconnectServer(ctx, report);
                             });
  return command;
}

}  // namespace app
