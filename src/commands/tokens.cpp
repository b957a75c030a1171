/*
 * Looks up the token kTokenName in WHM's list, and builds on that one lookup the status text, the
 * disconnection, the check's verdict and the help for a name already taken. Only DisconnectServer
 * changes the server, and only it takes the server lock; it looks once before the revocation and
 * once after, and lets the second look decide. A lookup that fails is reported as a failure and
 * never taken for a missing token.
 */
#include "commands/tokens.hpp"

#include <string>

#include "commands/debug_lines.hpp"
#include "commands/rfc3339.hpp"
#include "commands/server_lock.hpp"
#include "support/format.hpp"

namespace commands {
namespace {

const std::string kQuotedName = std::string("\"") + kTokenName + "\"";
// Has to stay below kQuotedName: objects in one file are initialised in the order they are
// defined.
const std::string kNothingToRevoke =
    "No WHM API token named " + kQuotedName + " exists on this server: nothing to revoke.";

std::string namesOrNone(const std::vector<std::string>& names) {
  std::string out = support::Joined(names);
  return out.empty() ? "none" : out;
}

// Each line in one write, as the other guidance does.
void writeLines(support::Writer w, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) w.Write(line + "\n");
}

}  // namespace

// The result has two layers: an error means the list could not be had, an empty optional means it
// was read and holds no such name. Callers test the error first. The first entry whose name
// matches exactly is taken.
support::Result<std::optional<cli::TokenInfo>> FindPlatformToken(const support::Context& ctx,
                                                                 const logging::DebugLine& debug) {
  support::Result<std::vector<cli::TokenInfo>> tokens = cli::ListApiTokens(ctx, debug);
  if (!tokens.ok()) return tokens.error();
  for (const cli::TokenInfo& token : tokens.value()) {
    if (token.Name == kTokenName) return std::optional<cli::TokenInfo>(token);
  }
  return std::optional<cli::TokenInfo>();
}

support::Error Status(const support::Context& ctx, apiclient::Logger& logger, StatusReport& report) {
  support::Result<std::optional<cli::TokenInfo>> token = FindPlatformToken(ctx, DebugLines(logger));
  if (!token.ok()) return token.error();
  // Set only once the list was read; after a failed lookup it stays unset and the JSON result
  // leaves it out.
  report.tokenExists = token.value().has_value();
  if (!token.value()) {
    // A missing token is an answer, not an error: the run returns ok and only the exit status
    // tells the two apart.
    report.exitStatus = support::kExitNoToken;
    writeLines(report.out, {"No WHM API token named " + kQuotedName +
                                " exists on this server: the Tavrell platform has no access to its WHM."});
    return support::Error();
  }
  const cli::TokenInfo& info = *token.value();
  report.tokenInfo = info;
  writeLines(report.out,
             {"The WHM API token " + kQuotedName + " exists on this server: it gives the Tavrell platform access to its WHM.",
              "   created: " + TimeText(info.CreateTime),
              "   expires: " + (info.ExpiresAt ? TimeText(*info.ExpiresAt) : std::string("never")),
              "   rights:  " + namesOrNone(info.Acls),
              "This is the server's side: whether the platform lists the server is shown on the platform."});
  return support::Error();
}

support::Error DisconnectServer(const support::Context& ctx, apiclient::Logger& logger, DisconnectReport& report) {
  // Held until the function returns, so that both looks and the revocation fall under one lock and
  // no connect-server run can make a token in between.
  support::Result<ServerLock> lock = ServerLock::Take(ctx);
  if (!lock.ok()) return lock.error();
  logging::DebugLine debug = DebugLines(logger);
  support::Result<std::optional<cli::TokenInfo>> token = FindPlatformToken(ctx, debug);
  if (!token.ok()) return token.error();
  report.tokenExists = token.value().has_value();
  if (!token.value()) {
    writeLines(report.out, {kNothingToRevoke});
    return support::Error();
  }
  support::Error revokeErr = cli::RevokeApiToken(ctx, kTokenName, support::Context::Background(), debug);
  // What WHM lists afterwards is the outcome, whatever the revocation
  // answered: a revocation that failed because something else revoked the
  // token first leaves the server as the user asked, and one answered with
  // success while the token stays listed has not taken the access away.
  support::Result<std::optional<cli::TokenInfo>> after = FindPlatformToken(ctx, debug);
  // Without a second look the revocation's own answer is all there is. If it failed, that error is
  // returned and tokenExists keeps the true of the first look; if it succeeded, nothing confirms
  // it, so tokenExists is cleared rather than left at a stale true.
  if (!after.ok()) {
    if (!revokeErr.ok()) return revokeErr;
    report.tokenExists.reset();
    return support::Error::Wrap("confirm the revocation: ", after.error());
  }
  report.tokenExists = after.value().has_value();
  if (after.value()) {
    if (!revokeErr.ok()) return revokeErr;
    return support::Error::New("WHM answered that it revoked the WHM API token " + kQuotedName +
                               ", but still lists it: the Tavrell platform may still have access to this server's WHM");
  }
  // The token is gone although this run's revocation failed, so the run does not claim the change:
  // `changed` stays false and the text is the one for a token that was never there.
  if (!revokeErr.ok()) {
    writeLines(report.out, {kNothingToRevoke});
    return support::Error();
  }
  report.changed = true;
  writeLines(report.out, {"Revoked the WHM API token " + kQuotedName +
                              ": the Tavrell platform no longer has access to this server's WHM.",
                          "Remove the server on the Tavrell platform too."});
  return support::Error();
}

// Gives a verdict in every case instead of an error: a list that cannot be had is a Fail with the
// error's text, no token is Ok because a connection can still make one, and an existing token is a
// Warn, since it may belong to a working connection.
Check TokenCheck(const support::Context& ctx, apiclient::Logger& logger) {
  support::Result<std::optional<cli::TokenInfo>> token = FindPlatformToken(ctx, DebugLines(logger));
  if (!token.ok()) return {"token", CheckResult::Fail, token.error().message()};
  if (!token.value()) return {"token", CheckResult::Ok, "no token named " + kQuotedName + " yet"};
  return {"token", CheckResult::Warn,
          "a token named " + kQuotedName + " exists, made " + TimeText(token.value()->CreateTime) +
              ": the server looks connected already, or the token is left from an earlier connection "
              "(status shows it, disconnect-server removes it)"};
}

void printLeftoverTokenHelp(support::Writer w, const cli::TokenInfo& token) {
  writeLines(w, {"A WHM API token named " + kQuotedName + " already exists on this server, made " +
                     TimeText(token.CreateTime) + ".",
                 "It is left from an earlier connection to the Tavrell platform.",
                 "\"tavrell-cpanel-plugin disconnect-server\" removes it; then the server can be connected again."});
}

}  // namespace commands
