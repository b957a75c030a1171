// The command line: the real application (its commands, options, help and
// version screens) over arbitrary arguments, with outputs of our own, the
// one environment variable it reads set as the input says, and an action
// that does nothing. No key is read, nothing touches the process's own
// standard streams.
//
// Input: NUL-separated pieces. The first sets TVR_API_KEY_FILE: empty means
// unset, otherwise it must start with "=" and the rest is the value (so an
// empty value can be had too). The others are the arguments after the
// program path.
//
// Besides "no crash", checks that each outcome shows the way it must: a
// usage error as "Incorrect Usage: " on the output stream, an unknown name
// as "No help topic for '" on the error stream and nothing else, a screen as
// some output and no error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "flags/flags.hpp"
#include "fuzz_input.hpp"
#include "testing/captured_output.hpp"

namespace {

flags::App quietApp() {
  static app::RunState state;
  flags::App application = app::App(state);
  for (flags::Command& command : application.commands) {
    command.action = [](const flags::CommandContext& c) {
      // Read every option the way the real action would, and nothing else.
      for (const flags::Flag& flag : c.values.flags()) {
        (void)c.String(flag.name);
        (void)c.Bool(flag.name);
        (void)c.values.IsSet(flag.name);
      }
      return support::Error();
    };
  }
  return application;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const flags::App application = quietApp();

  std::vector<std::string> pieces = fuzz::splitAtNul(fuzz::bytes(data, size));
  std::optional<std::string> keyFileVar;
  if (!pieces[0].empty()) {
    if (pieces[0][0] != '=') return 0;
    keyFileVar = pieces[0].substr(1);
  }
  std::vector<std::string> args{"tavrell-cpanel-plugin"};
  args.insert(args.end(), pieces.begin() + 1, pieces.end());

  if (keyFileVar) {
    setenv("TVR_API_KEY_FILE", keyFileVar->c_str(), 1);
  } else {
    unsetenv("TVR_API_KEY_FILE");
  }
  testing_support::CapturedOutput outFile, errFile;

  flags::Outcome outcome = flags::Run(application, args, {outFile.writer(), errFile.writer()});
  std::string out = outFile.text();
  std::string err = errFile.text();
  using Kind = flags::Outcome::Kind;
  switch (outcome.kind) {
    case Kind::UsageError:
      fuzz::check(!outcome.err.ok(), "usage error without text");
      fuzz::check(out.rfind("Incorrect Usage: " + outcome.err.message() + "\n\n", 0) == 0,
                  "usage error not reported on the output stream");
      fuzz::check(err.empty(), "usage error wrote to the error stream");
      break;
    case Kind::NoHelpTopic:
      fuzz::check(outcome.err.ok(), "unknown name with an error");
      fuzz::check(out.empty(), "unknown name wrote to the output stream");
      fuzz::check(err.rfind("No help topic for '", 0) == 0, "unknown name not reported");
      break;
    case Kind::Shown:
      fuzz::check(outcome.err.ok(), "screen with an error");
      fuzz::check(!out.empty(), "screen without output");
      fuzz::check(err.empty(), "screen wrote to the error stream");
      break;
    case Kind::ActionRan:
      fuzz::check(outcome.err.ok(), "the quiet action failed");
      fuzz::check(out.empty() && err.empty(), "the quiet action wrote");
      break;
  }
  return 0;
}
