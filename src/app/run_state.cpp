#include "app/run_state.hpp"

#include "flags/duration.hpp"
#include "flags/peek.hpp"
#include "logging/log.hpp"

namespace app {
namespace {

flags::Flag debugFlag() {
  flags::Flag flag = flags::MakeFlag("debug", flags::Kind::Bool, "Write a debug trace to standard error");
  flag.envVar = "TVR_DEBUG";
  return flag;
}

}  // namespace

const flags::Flag DebugFlag = debugFlag();
const flags::Flag JsonFlag =
    flags::MakeFlag("json", flags::Kind::Bool, "Write the result as one JSON object on standard output");
const flags::Flag TimeoutFlag =
    flags::MakeFlag("timeout", flags::Kind::Duration,
                    "Give up after this long, e.g. 90s or 5m; a token made is revoked");

std::vector<flags::Flag> WithRunFlags(std::vector<flags::Flag> own) {
  own.push_back(JsonFlag);
  own.push_back(TimeoutFlag);
  return own;
}

flags::Action RunAction(RunState& state, commands::Report fresh, Body<commands::Report> body) {
  return [&state, fresh = std::move(fresh), body = std::move(body)](const flags::CommandContext& c) {
    if (c.globals.Bool(DebugFlag.name)) logging::Standard().SetMinimum(logging::Level::Debug);
    commands::Report& report = state.report.emplace(fresh);
    if (state.json) commands::Common(report).out = support::kStandardError;

    std::optional<flags::Duration> timeout = flags::ParseDuration(c.String(TimeoutFlag.name));
    if (!timeout) return body(c, c.ctx, report);
    support::Context ctx = support::Context::WithTimeout(*timeout);
    support::Error err = body(c, ctx, report);
    if (!err.ok() && ctx.err().is(support::ContextDeadlineExceeded())) {
      return support::Error::Wrap("deadline of --timeout " + flags::FormatDuration(*timeout) + " passed: ", err);
    }
    return err;
  };
}

bool JsonRequested(const flags::App& app, const std::vector<std::string>& args) {
  flags::Peeked peeked = flags::Peek(app, args);
  return peeked.command != nullptr && peeked.values.Bool(JsonFlag.name);
}

}  // namespace app
