// The entry: runs the application over the process arguments and turns what
// happened into an exit status. Only here does an error become output.
#include <signal.h>

#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/run_state.hpp"
#include "app/standard_logger.hpp"
#include "commands/report.hpp"
#include "flags/flags.hpp"
#include "flags/peek.hpp"
#include "logging/log.hpp"
#include "secret/core_dumps.hpp"
#include "support/error.hpp"
#include "support/exit_status.hpp"
#include "support/interrupt_window.hpp"
#include "support/writer.hpp"
#include "whm/whm.hpp"

namespace {

// Under --json standard output carries the result alone, whatever happens:
// the parser's screens and usage errors go to standard error, and every
// run gives one JSON line (a screen, an unknown command and a usage error
// included) before the fatal line, if any.
// WHM's plugin page: one CGI request, answered with a page whatever
// happens; only arguments the wrapper never gives are an error.
int serveWhmPage(const std::vector<std::string>& args) {
  support::Result<whm::PageOptions> options = whm::CgiOptions({args.begin() + 2, args.end()});
  if (!options.ok()) {
    logging::Standard().Fatal(options.error().message());
    return support::kExitFailure;
  }
  app::StandardLogger logger;
  whm::Served served =
      whm::Serve(options.value(), whm::RequestFromEnvironment(), 0, support::kStandardOutput, logger);
  if (served.signal != 0) support::EndBySignal(served.signal);
  return support::kExitSuccess;
}

int run(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  if (args.size() >= 2 && args[1] == whm::kCgiCommand) return serveWhmPage(args);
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
    if (!state.report && peeked.command != nullptr) state.report = commands::EmptyReport(peeked.command->name);
    if (!state.report) state.report = commands::NoCommandReport{};
    support::Error err = unknown ? support::Error::New(flags::NoHelpTopicText(outcome.topic)) : outcome.err;
    support::kStandardOutput.Write(commands::ReportLine(*state.report, err));
  }
  // The unknown name is on standard error already, without a log line.
  if (unknown) return support::kExitUnknownCommand;
  if (const support::Interrupted* interrupted = outcome.err.find<support::Interrupted>()) {
    // Ended by the signal, as it would have been without the token: no
    // fatal line, one error line for what the interrupt left undone.
    for (const support::Error& left : interrupted->causes()) logging::Standard().Errorf("%s", left.message().c_str());
    support::EndBySignal(interrupted->signal);
  }
  if (!outcome.err.ok()) {
    logging::Standard().Fatal(outcome.err.message());
    return support::kExitFailure;
  }
  return state.report ? commands::Common(*state.report).exitStatus : support::kExitSuccess;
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
