// The entry: runs the application over the process arguments and turns what
// happened into an exit status. Only here does an error become output.
#include <signal.h>

#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/run_state.hpp"
#include "commands/report.hpp"
#include "flags/flags.hpp"
#include "flags/peek.hpp"
#include "logging/log.hpp"
#include "secret/core_dumps.hpp"
#include "support/error.hpp"
#include "support/exit_status.hpp"
#include "support/writer.hpp"

namespace {

// Under --json standard output carries the result alone, whatever happens:
// the parser's screens and usage errors go to standard error, and every
// run gives one JSON line (a screen, an unknown command and a usage error
// included) before the fatal line, if any.
int run(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  app::RunState state;
  flags::App application = app::App(state);
  // Read once before the run: whether --json is asked, and for which command.
  flags::Peeked peeked = flags::Peek(application, args);
  state.json = app::JsonRequested(peeked);
  flags::RunOptions options;
  if (state.json) options.out = support::kStandardError;
  flags::Outcome outcome = flags::Run(application, args, options);

  bool unknown = outcome.kind == flags::Outcome::Kind::NoHelpTopic;
  if (state.json) {
    // A run that did not reach its command's action reports on the command
    // its arguments named, or on none.
    if (!state.report) state.report.emplace(peeked.command != nullptr ? peeked.command->name : "");
    support::Error err = unknown ? support::Error::New(flags::NoHelpTopicText(outcome.topic)) : outcome.err;
    support::kStandardOutput.Write(commands::ReportLine(*state.report, err));
  }
  // The unknown name is on standard error already, without a log line.
  if (unknown) return support::kExitUnknownCommand;
  if (!outcome.err.ok()) {
    logging::Standard().Fatal(outcome.err.message());
    return support::kExitFailure;
  }
  return state.report ? state.report->exitStatus : support::kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  secret::DisableCoreDumps();
  // Write failures are ignored, on both streams: a success line that cannot
  // be written (standard output a closed pipe) leaves a success, and a
  // closed standard error must not end a run that holds a token.
  signal(SIGPIPE, SIG_IGN);
  try {
    return run(argc, argv);
  } catch (...) {
    // The last line of defence: one fatal line with a fixed text, never the
    // exception's own, which may quote input.
    logging::Standard().Fatal(support::Error::FromCurrentException().message());
    return support::kExitFailure;
  }
}
