// The token that gives the platform access to this server's WHM: finding
// it, the status and disconnect-server workflows, and the guidance for one
// left from an earlier connection.
#pragma once

#include <optional>

#include "commands/check.hpp"
#include "commands/report.hpp"
#include "cpanel/cli/cli.hpp"
#include "logging/debug_line.hpp"
#include "support/context.hpp"
#include "support/error.hpp"
#include "support/writer.hpp"
#include "tavrell/apiclient/logger.hpp"

namespace commands {

// The name of the token a connection makes, on the server and the platform.
inline constexpr const char* kTokenName = "Tavrell";

// The token named kTokenName among WHM's tokens, if there is one; the run
// of whmapi1 traced to `debug`.
support::Result<std::optional<cli::TokenInfo>> FindPlatformToken(const support::Context& ctx,
                                                                 const logging::DebugLine& debug);

// Reports whether the token exists (with when it was made, its expiry and
// its rights) on report.out; report.exitStatus 4 when it does not. Takes no
// lock. The runs of whmapi1 are traced at debug level on `logger`, here and
// in the two below.
support::Error Status(const support::Context& ctx, apiclient::Logger& logger, StatusReport& report);

// Under the server's lock (ServerLock), revokes the token when it exists and
// says so on report.out; when none exists, says that and changes nothing.
// What WHM lists after the revocation is the outcome: a token still listed
// is an error, whatever the revocation answered; a token gone although the
// revocation failed (something else revoked it first) is no change.
support::Error DisconnectServer(const support::Context& ctx, apiclient::Logger& logger, DisconnectReport& report);

// The "token" line of check: a token that exists already is a warning (the
// server looks connected, or the token is left from an earlier connection),
// with what to do; a list WHM cannot give is a failure.
Check TokenCheck(const support::Context& ctx, apiclient::Logger& logger);

// The lines for a token creation that failed while `token` exists: that it
// is left from an earlier connection, and what removes it.
void printLeftoverTokenHelp(support::Writer w, const cli::TokenInfo& token);

}  // namespace commands
