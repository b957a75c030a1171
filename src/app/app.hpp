// src/app/ owns the front end: the application and its commands as the
// parser's data, their actions, the key input and the standard logger. It
// uses everything below it; only main.cpp turns an error into output and an
// exit status.
//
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
