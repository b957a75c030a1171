// The connect-server command: its options and its action.
//
// The action obtains the API key first (a failure ends it before anything
// else is read), then reads the other three options and hands everything to
// the connect operation once, returning its result unchanged.
#pragma once

#include <functional>
#include <string>

#include "app/run_state.hpp"
#include "commands/report.hpp"
#include "flags/flags.hpp"
#include "secret/string.hpp"
#include "support/context.hpp"
#include "support/error.hpp"
#include "support/writer.hpp"
#include "tavrell/apiclient/logger.hpp"

namespace app {

// Joins the server to the platform, recording what it found in `report`;
// the workflow behind connect-server (commands::ConnectServer).
using ConnectOperation = std::function<support::Error(
    const support::Context& ctx, support::Writer errWriter, const secret::String& apiKey, bool allowUnsecure,
    const std::string& baseUrl, const std::string& serverGuid, apiclient::Logger& logger,
    commands::ConnectReport& report)>;

extern const flags::Flag AllowUnsecureConnectionFlag;
// Default from TVR_API_KEY_FILE; "-" means standard input.
extern const flags::Flag ApiKeyFileFlag;
// Accepted, left out of help.
extern const flags::Flag BaseApiUrlFlag;
extern const flags::Flag ServerGuidFlag;

// The command whose action calls `connectServer` with the run's context, the
// application's error output, the key, the option values, the standard
// logger and the report it opened in `state`.
flags::Command connectServerCmd(ConnectOperation connectServer, RunState& state);

}  // namespace app
