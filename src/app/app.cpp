#include "app/app.hpp"

#include "app/check.hpp"
#include "app/tokens.hpp"
#include "commands/connect.hpp"

#ifndef TAVRELL_VERSION
// A build that names no version says so rather than claim a release.
#define TAVRELL_VERSION "0.0.0-dev"
#endif

namespace app {

const std::string version = TAVRELL_VERSION;

flags::App app(ConnectOperation connectServer, RunState& state) {
  return flags::App{
      "tavrell-cpanel-plugin",
      "Tavrell integration plugin for cPanel",
      version,
      {connectServerCmd(std::move(connectServer), state), checkCmd(state), statusCmd(state),
       disconnectServerCmd(state)},
      {DebugFlag},
  };
}

flags::App app(ConnectOperation connectServer) {
  static RunState state;
  return app(std::move(connectServer), state);
}

flags::App App(RunState& state) {
  // The workflow records what it finds in the report the action opened.
  ConnectOperation connect = [&state](const support::Context& ctx, support::Writer errWriter,
                                      const secret::String& apiKey, bool allowUnsecure, const std::string& baseUrl,
                                      const std::string& serverGuid, apiclient::Logger& logger) {
    return commands::ConnectServer(ctx, errWriter, apiKey, allowUnsecure, baseUrl, serverGuid, logger,
                                   *state.report);
  };
  return app(std::move(connect), state);
}

flags::App App() {
  static RunState state;
  return App(state);
}

}  // namespace app
