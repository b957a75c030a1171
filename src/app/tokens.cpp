/*
 * Builds both commands from one template that ties a report type to a workflow function. Nothing
 * runs here: the workflow is called from the command's action, with the run's context and report.
 */
#include "app/tokens.hpp"

#include "app/standard_logger.hpp"
#include "commands/tokens.hpp"

namespace app {
namespace {

// The report type is part of the signature, so a workflow paired with another command's report
// does not compile.
template <typename R>
using Workflow = support::Error (*)(const support::Context&, apiclient::Logger&, R&);

// The two commands differ only in usage, report and workflow: no options
// of their own, no key.
template <typename R>
flags::Command tokenCommand(RunState& state, std::string usage, Workflow<R> workflow) {
  flags::Command command;
  command.name = R::kCommand;
  command.usage = std::move(usage);
  command.flags = WithRunFlags({});
  // Captures the workflow pointer by value, because the action runs after this function has
  // returned.
  command.action = RunAction<R>(state, [workflow](const flags::CommandContext&, const support::Context& ctx,
                                                  R& report) {
    StandardLogger logger;
    return workflow(ctx, logger, report);
  });
  return command;
}

}  // namespace

flags::Command statusCmd(RunState& state) {
  return tokenCommand<commands::StatusReport>(state,
                      "Shows whether the token that gives the Tavrell access exists (exit status 4: it does not)",
                      commands::Status);
}

flags::Command disconnectServerCmd(RunState& state) {
  return tokenCommand<commands::DisconnectReport>(state, "Revokes the token that gives the Tavrell access to this server",
                      commands::DisconnectServer);
}

}  // namespace app
