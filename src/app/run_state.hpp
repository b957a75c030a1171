// What every command shares: the options --json and --timeout, the global
// option --debug, and the state of the run that main reads once the parser
// is done (the report for the JSON result, the exit status).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/report.hpp"
#include "flags/flags.hpp"
#include "flags/peek.hpp"
#include "support/context.hpp"
#include "support/error.hpp"

namespace app {

// Global: a debug trace on standard error; TVR_DEBUG=1 does the same.
extern const flags::Flag DebugFlag;
// On every command: the result as one JSON object on standard output.
extern const flags::Flag JsonFlag;
// On every command: a deadline for the whole run.
extern const flags::Flag TimeoutFlag;

struct RunState {
  // Made when a command's action starts.
  std::optional<commands::Report> report;
  bool json = false;
};

// The body of a command: the run's context (with the --timeout deadline,
// if any) and the report to fill in.
using Body = std::function<support::Error(const flags::CommandContext& c, const support::Context& ctx,
                                          commands::Report& report)>;

// The action around `body`: applies --debug, opens the report of `command`
// in `state` (its human result on standard error under --json), sets the
// deadline, and names the deadline in front of an error it caused.
flags::Action RunAction(RunState& state, std::string command, Body body);

// The command's own options, then --json and --timeout.
std::vector<flags::Flag> WithRunFlags(std::vector<flags::Flag> own);

// Whether the arguments, read before the run, ask for --json (usage errors
// and help screens then go to standard error): the option's value when the
// command's options read, else --json anywhere among the arguments after
// the command's name (those the parser did not reach included), so that a
// usage error, an unknown command or a screen still gives its JSON line.
bool JsonRequested(const flags::Peeked& peeked);

}  // namespace app
