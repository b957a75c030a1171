// The entry: runs the application over the process arguments and turns what
// happened into an exit status. Only here does an error become output.
#include <signal.h>

#include <string>
#include <vector>

#include "app/app.hpp"
#include "flags/flags.hpp"
#include "logging/log.hpp"
#include "secret/core_dumps.hpp"
#include "support/error.hpp"

namespace {

int run(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  flags::Outcome outcome = flags::Run(app::App(), args);
  if (outcome.kind == flags::Outcome::Kind::NoHelpTopic) return 3;
  if (!outcome.err.ok()) logging::Standard().Fatal(outcome.err.message());
  return 0;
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
