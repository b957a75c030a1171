// The entry: runs the application over the process arguments and turns what
// happened into an exit status. Only here does an error become output.
#include <iostream>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "support/flags.hpp"
#include "support/log.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  support::flags::Outcome outcome = support::flags::Run(app::App(), args);
  // Whatever went to standard output comes before the fatal line.
  std::cout.flush();

  if (outcome.kind == support::flags::Outcome::Kind::NoHelpTopic) return 3;
  if (!outcome.err.ok()) support::log::Standard().Fatal(outcome.err.message());
  return 0;
}
