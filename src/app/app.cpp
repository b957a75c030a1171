#include "app/app.hpp"

#ifndef TAVRELL_VERSION
// A build that names no version says so rather than claim a release.
#define TAVRELL_VERSION "0.0.0-dev"
#endif

namespace app {

const std::string version = TAVRELL_VERSION;

support::flags::App app(ConnectOperation connectServer) {
  return support::flags::App{
      "tavrell-cpanel-plugin",
      "Tavrell integration plugin for cPanel",
      version,
      {connectServerCmd(std::move(connectServer))},
  };
}

namespace {

// Stands in for the connection workflow until it is wired here; it must
// never report success.
support::Error notAvailable(const support::Context&, std::ostream&, const secret::String&, bool,
                            const std::string&, const std::string&, apiclient::Logger&) {
  return support::Error::New("connect-server is not available yet");
}

}  // namespace

support::flags::App App() { return app(notAvailable); }

}  // namespace app
