// The check command: what would keep this server from connecting, found
// before anything is made. The key check lives here, beside the key input
// it runs; the others are the workflow's (commands/check.hpp).
#pragma once

#include "app/run_state.hpp"
#include "commands/check.hpp"
#include "flags/flags.hpp"

namespace app {

// The key the api-key-file value names (or TVR_API_KEY, or a prompt on a
// terminal), read and checked as a connection would, never shown: where it
// came from and how long it is.
commands::Check checkKey(const std::string& apiKeyFileValue, const support::Context& ctx);

flags::Command checkCmd(RunState& state);

}  // namespace app
