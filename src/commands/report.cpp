/*
 * Turns a run's report and its error into the one JSON line of the result. A few members are
 * written for every command; the connect-server block follows the command's name, and the rest
 * appear only when their optional is filled. A reader can thus tell "not looked at" (member
 * missing) from "looked and found none" (false or an empty list).
 */
#include "commands/report.hpp"

#include <ctime>

#include "json/reader.hpp"

namespace commands {
namespace {

// Without a default label the compiler can warn when a new enumerator has no word here.
const char* tokenWord(TokenOutcome token) {
  switch (token) {
    case TokenOutcome::kDelivered: return "delivered";
    case TokenOutcome::kRevoked: return "revoked";
    case TokenOutcome::kLeft: return "left";
    case TokenOutcome::kNone: break;
  }
  return "none";
}

// Anything that is neither Ok nor Warn reads as "fail", so an unexpected value cannot pass for a
// good result.
const char* resultWord(CheckResult result) {
  switch (result) {
    case CheckResult::Ok: return "ok";
    case CheckResult::Warn: return "warn";
    case CheckResult::Fail: break;
  }
  return "fail";
}

json::Value tokenJson(const cli::TokenInfo& token) {
  // Made an array at once, so that a token without rights gives [] and not null.
  json::Value rights = json::Value::array();
  for (const std::string& acl : token.Acls) rights.push_back(acl);
  return json::Value{{"name", token.Name},
                     {"created", Rfc3339Utc(token.CreateTime)},
                     {"expires", token.ExpiresAt ? json::Value(Rfc3339Utc(*token.ExpiresAt)) : json::Value()},
                     {"rights", rights}};
}

}  // namespace

std::string Rfc3339Utc(int64_t unixSeconds) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  // Fails when the year does not fit tm_year; the caller then gets an empty string.
  if (gmtime_r(&t, &tm) == nullptr) return "";
  char text[64];
  size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return std::string(text, n);
}

std::string ReportLine(const Report& report, const support::Error& err) {
  json::Value out = json::Value::object();
  out["schema"] = kReportSchema;
  out["command"] = report.command.empty() ? json::Value() : json::Value(report.command);
  out["ok"] = err.ok();
  out["changed"] = report.changed;
  out["host"] = report.host ? json::Value(*report.host) : json::Value();

  if (report.command == "connect-server") {
    out["token"] = tokenWord(report.token);
    // A run that succeeds also leaves its last step in the report, so the step is given only
    // beside an error.
    if (!err.ok() && !report.step.empty()) out["step"] = report.step;
    if (report.httpStatus) {
      out["http_status"] = *report.httpStatus;
      json::Value problems = json::Value::array();
      for (const Problem& p : report.problems) {
        problems.push_back(json::Value{{"path", p.path}, {"code", p.code}, {"message", p.message}});
      }
      out["problems"] = problems;
    }
    out["already_connected"] = report.alreadyConnected;
  }
  // Tests whether the lookup was made, not what it found: a false is written too.
  if (report.tokenExists) {
    out["token_exists"] = *report.tokenExists;
    if (report.tokenInfo) out["token"] = tokenJson(*report.tokenInfo);
  }
  if (report.checks) {
    json::Value checks = json::Value::array();
    for (const Check& c : *report.checks) {
      checks.push_back(json::Value{{"name", c.name}, {"result", resultWord(c.result)}, {"detail", c.detail}});
    }
    out["checks"] = checks;
  }
  if (!err.ok()) out["error"] = err.message();
  // Invalid UTF-8 from outside (a host name, a platform message) must not
  // make the result unwritable: it is replaced, never dropped silently.
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace commands
