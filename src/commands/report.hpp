// What a run found, for the --json result: each command has a result of its
// own type, which its workflow fills in as it goes; only main writes it out,
// once, with the run's error (ReportLine).
//
// The members are an interface like the texts: a name keeps its meaning,
// new members may be added, and `schema` changes only when a member changes
// meaning or goes. Nothing in it is secret: the problems' messages come
// redacted (parseValidationErrors), the error is the fatal line's text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/check.hpp"
#include "commands/token_lease.hpp"
#include "cpanel/cli/cli.hpp"
#include "support/error.hpp"
#include "support/exit_status.hpp"
#include "support/writer.hpp"

namespace commands {

inline constexpr int kReportSchema = 1;

// One problem of a validation-error answer, in body order.
struct Problem {
  std::string path;
  std::string code;
  std::string message;
};

// What every command's result holds.
struct ReportBase {
  bool changed = false;
  std::optional<std::string> host;
  // Where the human result line goes: standard output, or standard error
  // while standard output carries the JSON result.
  support::Writer out = support::kStandardOutput;
  // The exit status of a run that ended without error: kExitSuccess, or
  // kExitNoToken for a `status` that found no token.
  int exitStatus = support::kExitSuccess;
};

struct ConnectReport : ReportBase {
  static constexpr const char* kCommand = "connect-server";
  TokenState token = TokenState::kNone;
  std::string step;  // the step under way: key, hostname, challenge, token, delivery
  std::optional<int> httpStatus;
  std::vector<Problem> problems;
  bool alreadyConnected = false;
};

struct StatusReport : ReportBase {
  static constexpr const char* kCommand = "status";
  std::optional<bool> tokenExists;  // none until WHM answered
  std::optional<cli::TokenInfo> tokenInfo;
};

struct DisconnectReport : ReportBase {
  static constexpr const char* kCommand = "disconnect-server";
  std::optional<bool> tokenExists;  // none until WHM answered
};

struct CheckReport : ReportBase {
  static constexpr const char* kCommand = "check";
  std::optional<std::vector<Check>> checks;  // none until the checks ran
};

// The result of a run whose arguments named no command of ours (an unknown
// one, or a help screen): `command` is null.
struct NoCommandReport : ReportBase {
  static constexpr const char* kCommand = nullptr;
};

// The result of one run, of the command it names.
using Report = std::variant<ConnectReport, StatusReport, DisconnectReport, CheckReport, NoCommandReport>;

// The empty result of the command named `command` (a run that ended before
// its command's action), or none when no command has that name.
std::optional<Report> EmptyReport(std::string_view command);

// The members every result has.
ReportBase& Common(Report& report);
const ReportBase& Common(const Report& report);

// The JSON result as one line with its line feed: `err` ok or the run's
// error (its text is the fatal line's).
std::string ReportLine(const Report& report, const support::Error& err);

}  // namespace commands
