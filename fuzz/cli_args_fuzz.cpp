// The command line: the real application (its commands, options, help and
// version screens) over arbitrary arguments, with streams of our own, an
// environment of our own and an action that does nothing. No key is read,
// nothing touches the process's own standard streams.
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
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "fuzz_input.hpp"
#include "support/flags.hpp"

namespace {

support::flags::App quietApp() {
  support::flags::App application = app::app(nullptr);
  for (support::flags::Command& command : application.commands) {
    command.action = [](const support::flags::CommandContext& c) {
      // Read every option the way the real action would, and nothing else.
      for (const support::flags::Flag& flag : c.values.flags()) {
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
  static const support::flags::App application = quietApp();

  std::vector<std::string> pieces = fuzz::splitAtNul(fuzz::bytes(data, size));
  std::optional<std::string> keyFileVar;
  if (!pieces[0].empty()) {
    if (pieces[0][0] != '=') return 0;
    keyFileVar = pieces[0].substr(1);
  }
  std::vector<std::string> args{"tavrell-cpanel-plugin"};
  args.insert(args.end(), pieces.begin() + 1, pieces.end());

  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  support::flags::RunOptions options;
  options.in = &in;
  options.out = &out;
  options.err = &err;
  options.lookupEnv = [&](const std::string& name) -> std::optional<std::string> {
    if (name == "TVR_API_KEY_FILE") return keyFileVar;
    return std::nullopt;
  };

  support::flags::Outcome outcome = support::flags::Run(application, args, options);
  using Kind = support::flags::Outcome::Kind;
  switch (outcome.kind) {
    case Kind::UsageError:
      fuzz::check(!outcome.err.ok(), "usage error without text");
      fuzz::check(out.str().rfind("Incorrect Usage: " + outcome.err.message() + "\n\n", 0) == 0,
                  "usage error not reported on the output stream");
      fuzz::check(err.str().empty(), "usage error wrote to the error stream");
      break;
    case Kind::NoHelpTopic:
      fuzz::check(outcome.err.ok(), "unknown name with an error");
      fuzz::check(out.str().empty(), "unknown name wrote to the output stream");
      fuzz::check(err.str().rfind("No help topic for '", 0) == 0, "unknown name not reported");
      break;
    case Kind::Shown:
      fuzz::check(outcome.err.ok(), "screen with an error");
      fuzz::check(!out.str().empty(), "screen without output");
      fuzz::check(err.str().empty(), "screen wrote to the error stream");
      break;
    case Kind::ActionRan:
      fuzz::check(outcome.err.ok(), "the quiet action failed");
      fuzz::check(out.str().empty() && err.str().empty(), "the quiet action wrote");
      break;
  }
  return 0;
}
