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

flags::App App(RunState& state) { return app(commands::ConnectServer, state); }

}  // namespace app
