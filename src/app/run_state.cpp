#include "app/run_state.hpp"

#include <cstdlib>
#include <optional>
#include <string_view>

#include "flags/duration.hpp"
#include "logging/log.hpp"
#include "support/fold.hpp"
#include "support/format.hpp"

namespace app {
namespace {

constexpr const char* kDebugEnv = "TVR_DEBUG";

// The yes and no words an environment file or a role may set TVR_DEBUG to,
// in any letter case; nullopt for any other value.
std::optional<bool> debugWord(std::string_view value) {
  for (std::string_view yes : {"1", "true", "yes", "on"}) {
    if (support::EqualFoldAscii(value, yes)) return true;
  }
  for (std::string_view no : {"0", "false", "no", "off"}) {
    if (support::EqualFoldAscii(value, no)) return false;
  }
  return std::nullopt;
}

// A value that is no such word must not stop every run of a fleet: it
// reads as unset, and the action says so once (warnUnreadDebug).
flags::Flag debugFlag() {
  flags::Flag flag = flags::MakeFlag("debug", flags::Kind::Bool, "Write a debug trace to standard error");
  flag.envVar = kDebugEnv;
  flag.envValue = [](const std::string& value) -> std::optional<std::string> {
    std::optional<bool> word = debugWord(value);
    if (!word) return std::nullopt;
    return *word ? "true" : "false";
  };
  return flag;
}

// One warning for a TVR_DEBUG that was not read; an empty value is unset.
void warnUnreadDebug(const flags::CommandContext& c) {
  const char* value = std::getenv(kDebugEnv);
  if (value == nullptr || *value == '\0' || c.globals.IsSet(DebugFlag.name) || debugWord(value)) return;
  logging::Standard().Warnf("%s=%s is none of 1, true, yes, on, 0, false, no, off: no debug trace", kDebugEnv,
                            support::Quote(value).c_str());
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

flags::Action RunAction(RunState& state, std::string command, Body body) {
  return [&state, command = std::move(command), body = std::move(body)](const flags::CommandContext& c) {
    warnUnreadDebug(c);
    if (c.globals.Bool(DebugFlag.name)) logging::Standard().SetMinimum(logging::Level::Debug);
    commands::Report& report = state.report.emplace(command);
    if (state.json) report.out = support::kStandardError;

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

bool JsonRequested(const flags::Peeked& peeked) {
  if (peeked.command != nullptr && peeked.parsed) return peeked.values.Bool(JsonFlag.name);
  for (const std::string& arg : peeked.rest) {
    std::string_view name = arg;
    if (name.rfind("--", 0) == 0) {
      name.remove_prefix(2);
    } else if (name.rfind("-", 0) == 0) {
      name.remove_prefix(1);
    } else {
      continue;
    }
    if (name == JsonFlag.name) return true;
    if (name.rfind(JsonFlag.name + "=", 0) == 0 && flags::ParseBool(name.substr(JsonFlag.name.size() + 1)) == true) {
      return true;
    }
  }
  return false;
}

}  // namespace app
