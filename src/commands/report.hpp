// What a run found, for the --json result: the workflows fill it in as they
// go; only main writes it out, once, with the run's error.
//
// The members are an interface like the texts: a name keeps its meaning,
// new members may be added, and `schema` changes only when a member changes
// meaning or goes. Nothing in it is secret: the problems' messages come
// redacted (parseValidationErrors), the error is the fatal line's text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/check.hpp"
#include "cpanel/cli/cli.hpp"
#include "support/error.hpp"
#include "support/exit_status.hpp"
#include "support/writer.hpp"

namespace commands {

inline constexpr int kReportSchema = 1;

// What became of the token a connection made.
enum class TokenOutcome {
  kNone,       // none was made
  kDelivered,  // made and delivered
  kRevoked,    // made, the delivery failed, revoked
  kLeft,       // made, the delivery failed, and the revocation too
};

// One problem of a validation-error answer, in body order.
struct Problem {
  std::string path;
  std::string code;
  std::string message;
};

struct Report {
  explicit Report(std::string command) : command(std::move(command)) {}

  std::string command;  // "" when the arguments named none (JSON null)
  bool changed = false;
  std::optional<std::string> host;
  // Where the human result line goes: standard output, or standard error
  // while standard output carries the JSON result.
  support::Writer out = support::kStandardOutput;
  // The exit status of a run that ended without error: kExitSuccess, or
  // kExitNoToken for a `status` that found no token.
  int exitStatus = support::kExitSuccess;

  // connect-server
  TokenOutcome token = TokenOutcome::kNone;
  std::string step;  // the step under way: key, hostname, challenge, token, delivery
  std::optional<int> httpStatus;
  std::vector<Problem> problems;
  bool alreadyConnected = false;

  // status and disconnect-server
  std::optional<bool> tokenExists;
  std::optional<cli::TokenInfo> tokenInfo;

  // check
  std::optional<std::vector<Check>> checks;
};

// The JSON result as one line with its line feed: `err` ok or the run's
// error (its text is the fatal line's).
std::string ReportLine(const Report& report, const support::Error& err);

// A time in Unix seconds as RFC 3339 in UTC: "2026-12-18T09:30:00Z".
std::string Rfc3339Utc(int64_t unixSeconds);

}  // namespace commands
