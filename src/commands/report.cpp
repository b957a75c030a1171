#include "commands/report.hpp"

#include "commands/rfc3339.hpp"
#include "json/reader.hpp"

namespace commands {
namespace {

// A token still held when the run ends was neither delivered nor taken
// back: it is there.
const char* tokenWord(TokenState token) {
  switch (token) {
    case TokenState::kDelivered: return "delivered";
    case TokenState::kRevoked: return "revoked";
    case TokenState::kHeld:
    case TokenState::kLeft: return "left";
    case TokenState::kNone: break;
  }
  return "none";
}

const char* resultWord(CheckResult result) {
  switch (result) {
    case CheckResult::Ok: return "ok";
    case CheckResult::Warn: return "warn";
    case CheckResult::Fail: break;
  }
  return "fail";
}

// A date, or null for a time that has no RFC 3339 form.
json::Value dateJson(int64_t unixSeconds) {
  std::optional<std::string> date = Rfc3339Utc(unixSeconds);
  return date ? json::Value(*date) : json::Value();
}

json::Value tokenJson(const cli::TokenInfo& token) {
  json::Value rights = json::Value::array();
  for (const std::string& acl : token.Acls) rights.push_back(acl);
  return json::Value{{"name", token.Name},
                     {"created", dateJson(token.CreateTime)},
                     {"expires", token.ExpiresAt ? dateJson(*token.ExpiresAt) : json::Value()},
                     {"rights", rights}};
}

}  // namespace

namespace {

// Each command's own members, after the common ones and before `error`.
void addMembers(const ConnectReport& report, const support::Error& err, json::Value& out) {
  out["token"] = tokenWord(report.token);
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

void addMembers(const StatusReport& report, const support::Error&, json::Value& out) {
  if (!report.tokenExists) return;
  out["token_exists"] = *report.tokenExists;
  if (report.tokenInfo) out["token"] = tokenJson(*report.tokenInfo);
}

void addMembers(const DisconnectReport& report, const support::Error&, json::Value& out) {
  if (report.tokenExists) out["token_exists"] = *report.tokenExists;
}

void addMembers(const NoCommandReport&, const support::Error&, json::Value&) {}

void addMembers(const CheckReport& report, const support::Error&, json::Value& out) {
  if (!report.checks) return;
  json::Value checks = json::Value::array();
  for (const Check& c : *report.checks) {
    checks.push_back(json::Value{{"name", c.name}, {"result", resultWord(c.result)}, {"detail", c.detail}});
  }
  out["checks"] = checks;
}

template <size_t I = 0>
std::optional<Report> emptyReport(std::string_view command) {
  if constexpr (I < std::variant_size_v<Report>) {
    using R = std::variant_alternative_t<I, Report>;
    if constexpr (R::kCommand != nullptr) {
      if (command == R::kCommand) return Report(std::in_place_index<I>);
    }
    return emptyReport<I + 1>(command);
  } else {
    return std::nullopt;
  }
}

}  // namespace

std::optional<Report> EmptyReport(std::string_view command) { return emptyReport(command); }

ReportBase& Common(Report& report) {
  return std::visit([](ReportBase& r) -> ReportBase& { return r; }, report);
}

const ReportBase& Common(const Report& report) {
  return std::visit([](const ReportBase& r) -> const ReportBase& { return r; }, report);
}

std::string ReportLine(const Report& report, const support::Error& err) {
  json::Value out = json::Value::object();
  std::visit(
      [&](const auto& r) {
        out["schema"] = kReportSchema;
        out["command"] = r.kCommand != nullptr ? json::Value(r.kCommand) : json::Value();
        out["ok"] = err.ok();
        out["changed"] = r.changed;
        out["host"] = r.host ? json::Value(*r.host) : json::Value();
        addMembers(r, err, out);
      },
      report);
  if (!err.ok()) out["error"] = err.message();
  // Invalid UTF-8 from outside (a host name, a platform message) must not
  // make the result unwritable: it is replaced, never dropped silently.
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace commands
