// The application tavrell-cpanel-plugin and its one command.
#pragma once

#include <string>

#include "app/connect.hpp"
#include "support/flags.hpp"

namespace app {

// The version text the build supplies.
extern const std::string version;

// The application around `connectServer`.
support::flags::App app(ConnectOperation connectServer);

// The application wired to the connection workflow.
support::flags::App App();

}  // namespace app
