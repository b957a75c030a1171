// src/app/ owns the front end: the application and its commands as the
// parser's data, their actions, the key input and the standard logger. It
// uses everything below it; only main.cpp turns an error into output and an
// exit status.
//
// The application tavrell-cpanel-plugin and its commands.
#pragma once

#include <string>

#include "app/connect.hpp"
#include "app/run_state.hpp"
#include "flags/flags.hpp"

namespace app {

// The version text the build supplies.
extern const std::string version;

// The application around `connectServer`, its commands reporting to
// `state`, which must outlive the run.
flags::App app(ConnectOperation connectServer, RunState& state);

// The application wired to the workflows, reporting to `state`.
flags::App App(RunState& state);

}  // namespace app
