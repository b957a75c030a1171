// src/commands/ owns the workflows behind the commands and the guidance
// they print. It uses the platform client, the WHM bridge and the
// facilities; nothing here writes to a stream it was not handed.
//
// The connect-server workflow: host name, challenge, token, delivery.
#pragma once

#include <string>

#include "commands/report.hpp"
#include "secret/string.hpp"
#include "support/context.hpp"
#include "support/error.hpp"
#include "support/writer.hpp"
#include "tavrell/apiclient/logger.hpp"

namespace commands {

// Connects this server to the platform in one fixed sequence: asks WHM for
// the host name, requests a challenge for https://<host>:2087, creates the
// WHM API token "Tavrell" with the rights the platform asked for, delivers
// "root:<token>" to the callback, and takes the token back when that
// delivery does not succeed (TokenLease). Guidance for a refused challenge
// goes to `errWriter`; the success line goes to report.out. `report` gets
// the host name, the step under way, what became of the token and the
// platform's refusal, if any. `logger` gets the client's lines and, through
// a sink of their own (DebugLines), the transport's and whmapi1's debug
// lines. Errors come back with the failing step's own text; an interrupt
// while the token lived comes back as the error support::Interrupted.
// Nothing here ends the process.
support::Error ConnectServer(const support::Context& ctx, support::Writer errWriter, const secret::String& apiKey,
                             bool allowUnsecure, const std::string& baseUrl, const std::string& serverGuid,
                             apiclient::Logger& logger, ConnectReport& report);

}  // namespace commands
