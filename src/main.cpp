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
#include "support/interrupt_window.hpp"

namespace {

// Under --json standard output carries the result alone, whatever happens:
// the parser's screens and usage errors go to standard error, and every
// run that got as far as its command, or failed on its options, gives one
// JSON line before the fatal line, if any.
int run(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  app::RunState state;
  flags::App application = app::App(state);
  state.json = app::JsonRequested(application, args);
  flags::RunOptions options;
  if (state.json) options.out = support::kStandardError;
  flags::Outcome outcome = flags::Run(application, args, options);
  if (outcome.kind == flags::Outcome::Kind::NoHelpTopic) return 3;

  bool reported = outcome.kind == flags::Outcome::Kind::ActionRan || outcome.kind == flags::Outcome::Kind::UsageError;
  if (state.json && reported) {
    if (!state.report) state.report = commands::EmptyReport(flags::Peek(application, args).command->name);
    if (state.report) support::kStandardOutput.Write(commands::ReportLine(*state.report, outcome.err));
  }
  if (const support::Interrupted* interrupted = outcome.err.find<support::Interrupted>()) {
    // Ended by the signal, as it would have been without the token: no
    // fatal line, one error line for what the interrupt left undone.
    for (const support::Error& left : interrupted->causes()) logging::Standard().Errorf("%s", left.message().c_str());
    support::EndBySignal(interrupted->signal);
  }
  if (!outcome.err.ok()) logging::Standard().Fatal(outcome.err.message());
  return state.report ? commands::Common(*state.report).exitStatus : 0;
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
  }
}
