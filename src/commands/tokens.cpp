#include "commands/tokens.hpp"

#include <string>

#include "support/format.hpp"

namespace commands {
namespace {

const std::string kQuotedName = std::string("\"") + kTokenName + "\"";

std::string namesOrNone(const std::vector<std::string>& names) {
  std::string out = support::Joined(names);
  return out.empty() ? "none" : out;
}

// Each line in one write, as the other guidance does.
void writeLines(support::Writer w, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) w.Write(line + "\n");
}

}  // namespace

support::Result<std::optional<cli::TokenInfo>> FindPlatformToken(const support::Context& ctx) {
  support::Result<std::vector<cli::TokenInfo>> tokens = cli::ListApiTokens(ctx);
  if (!tokens.ok()) return tokens.error();
  for (const cli::TokenInfo& token : tokens.value()) {
    if (token.Name == kTokenName) return std::optional<cli::TokenInfo>(token);
  }
  return std::optional<cli::TokenInfo>();
}

support::Error Status(const support::Context& ctx, Report& report) {
  support::Result<std::optional<cli::TokenInfo>> token = FindPlatformToken(ctx);
  if (!token.ok()) return token.error();
  report.tokenExists = token.value().has_value();
  if (!token.value()) {
    report.exitStatus = support::kExitNoToken;
    writeLines(report.out, {"No WHM API token named " + kQuotedName +
                                " exists on this server: the Tavrell platform has no access to its WHM."});
    return support::Error();
  }
  const cli::TokenInfo& info = *token.value();
  report.tokenInfo = info;
  writeLines(report.out,
             {"The WHM API token " + kQuotedName + " exists on this server: it gives the Tavrell platform access to its WHM.",
              "   created: " + Rfc3339Utc(info.CreateTime),
              "   expires: " + (info.ExpiresAt ? Rfc3339Utc(*info.ExpiresAt) : std::string("never")),
              "   rights:  " + namesOrNone(info.Acls),
              "This is the server's side: whether the platform lists the server is shown on the platform."});
  return support::Error();
}

support::Error DisconnectServer(const support::Context& ctx, Report& report) {
  support::Result<std::optional<cli::TokenInfo>> token = FindPlatformToken(ctx);
  if (!token.ok()) return token.error();
  report.tokenExists = token.value().has_value();
  if (!token.value()) {
    writeLines(report.out, {"No WHM API token named " + kQuotedName + " exists on this server: nothing to revoke."});
    return support::Error();
  }
  if (support::Error err = cli::RevokeApiToken(ctx, kTokenName); !err.ok()) return err;
  report.changed = true;
  report.tokenExists = false;
  writeLines(report.out, {"Revoked the WHM API token " + kQuotedName +
                              ": the Tavrell platform no longer has access to this server's WHM.",
                          "Remove the server on the Tavrell platform too."});
  return support::Error();
}

Check TokenCheck(const support::Context& ctx) {
  support::Result<std::optional<cli::TokenInfo>> token = FindPlatformToken(ctx);
  if (!token.ok()) return {"token", CheckResult::Fail, token.error().message()};
  if (!token.value()) return {"token", CheckResult::Ok, "no token named " + kQuotedName + " yet"};
  return {"token", CheckResult::Warn,
          "a token named " + kQuotedName + " exists, made " + Rfc3339Utc(token.value()->CreateTime) +
              ": the server looks connected already, or the token is left from an earlier connection "
              "(status shows it, disconnect-server removes it)"};
}

void printLeftoverTokenHelp(support::Writer w, const cli::TokenInfo& token) {
  writeLines(w, {"A WHM API token named " + kQuotedName + " already exists on this server, made " +
                     Rfc3339Utc(token.CreateTime) + ".",
                 "It is left from an earlier connection to the Tavrell platform.",
                 "\"tavrell-cpanel-plugin disconnect-server\" removes it; then the server can be connected again."});
}

}  // namespace commands
