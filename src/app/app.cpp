#include "app/app.hpp"

#include "commands/connect.hpp"

#ifndef TAVRELL_VERSION
// A build that names no version says so rather than claim a release.
#define TAVRELL_VERSION "0.0.0-dev"
#endif

namespace app {

const std::string version = TAVRELL_VERSION;

flags::App app(ConnectOperation connectServer) {
  return flags::App{
      "tavrell-cpanel-plugin",
      "Tavrell integration plugin for cPanel",
      version,
      {connectServerCmd(std::move(connectServer))},
  };
}

flags::App App() { return app(commands::ConnectServer); }

}  // namespace app
