// The application tavrell-cpanel-plugin and its one command.
#pragma once

#include <string>

#include "app/connect.hpp"
#include "flags/flags.hpp"

namespace app {

// The version text the build supplies.
extern const std::string version;

// The application around `connectServer`.
flags::App app(ConnectOperation connectServer);

// The application wired to the connection workflow.
flags::App App();

}  // namespace app
