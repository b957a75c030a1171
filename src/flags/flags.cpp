/*
 * Runs a command-line application described as data and reports one outcome per run. Run drops the
 * program path and hands the rest to a Runner, which parses the global level, looks up the
 * command, and parses that command's options from the arguments left over. A run ends either in
 * the command's action or in a helper that writes a text and builds the matching Outcome. The
 * global values stay in the Runner so that the action can read them.
 */
#include "flags/flags.hpp"

#include "flags/help.hpp"
#include "flags/parse.hpp"

namespace flags {

namespace {

using Args = std::vector<std::string>;

bool isHelpName(const std::string& name) { return name == "help" || name == "h"; }

class Runner {
 public:
  Runner(const App& app, const RunOptions& options)
      : app_(app), out_(options.out), err_(options.err), ctx_(support::Context::Background()) {}

  Outcome top(const Args& args) {
    ParsedLevel level = ParseLevel(GlobalFlags(app_), args);
    globals_ = level.values;
    if (!level.usageError.ok()) return usageError(level.usageError, AppHelp(app_));
    const Args& positional = level.positional;
    // Help is tested before version, so giving both shows help. With `--help run`, the positional
    // `run` selects that command's screen.
    if (level.values.Bool("help")) {
      return positional.empty() ? shown(AppHelp(app_)) : helpFor(positional[0]);
    }
    if (level.values.Bool("version")) return shown(VersionLine(app_));
    if (positional.empty()) return shown(AppHelp(app_));

    const Command* command = FindCommand(app_, positional[0]);
    if (command == nullptr) return noHelpTopic(positional[0]);
    Args rest(positional.begin() + 1, positional.end());
    // Compared by address, not by name: FindCommand looks at the application's commands first, so
    // one of its own named `help` runs as an ordinary command.
    if (command == &HelpCommand()) return helpCommand(rest);
    return run(*command, rest);
  }

 private:
  Outcome run(const Command& command, const Args& args) {
    ParsedLevel level = ParseLevel(CommandFlags(command), args);
    if (!level.usageError.ok()) return usageError(level.usageError, CommandHelp(app_, command));
    // `run help` shows the help of `run` instead of starting its action; only the first positional
    // argument is tested. A command without an action ends here too, since calling an empty
    // std::function throws.
    if (level.values.Bool("help") || (!level.positional.empty() && isHelpName(level.positional[0])) ||
        !command.action) {
      return shown(CommandHelp(app_, command));
    }
    // The context refers to the local `level` and to members of this Runner, so an action must not
    // keep it after returning.
    CommandContext context{level.values, err_, ctx_, globals_};
    return Outcome{Outcome::Kind::ActionRan, command.action(context)};
  }

  // `help [command]`: the named command's help, or the application's.
  Outcome helpCommand(const Args& args) {
    const Command& help = HelpCommand();
    ParsedLevel level = ParseLevel(CommandFlags(help), args);
    if (!level.usageError.ok()) return usageError(level.usageError, CommandHelp(app_, help));
    if (level.values.Bool("help")) return shown(CommandHelp(app_, help));
    if (!level.positional.empty()) return helpFor(level.positional[0]);
    return shown(AppHelp(app_));
  }

  Outcome helpFor(const std::string& name) {
    const Command* command = FindCommand(app_, name);
    if (command == nullptr) return noHelpTopic(name);
    return shown(CommandHelp(app_, *command));
  }

  Outcome shown(const std::string& text) {
    out_.Write(text);
    return Outcome{Outcome::Kind::Shown, support::Error()};
  }

  Outcome usageError(const support::Error& error, const std::string& help) {
    out_.Write("Incorrect Usage: " + error.message() + "\n\n" + help);
    return Outcome{Outcome::Kind::UsageError, error};
  }

  Outcome noHelpTopic(const std::string& name) {
    err_.Write(NoHelpTopicText(name) + "\n");
    return Outcome{Outcome::Kind::NoHelpTopic, support::Error(), name};
  }

  const App& app_;
  // A failed write changes nothing about the outcome.
  support::Writer out_;
  support::Writer err_;
  support::Context ctx_;
  Values globals_;
};

}  // namespace

Flag MakeFlag(std::string name, Kind kind, std::string usage) {
  Flag flag;
  flag.name = std::move(name);
  flag.kind = kind;
  flag.usage = std::move(usage);
  if (kind == Kind::Bool) flag.defaultValue = "false";
  return flag;
}

std::string NoHelpTopicText(const std::string& name) { return "No help topic for '" + name + "'"; }

Outcome Run(const App& app, const std::vector<std::string>& args, const RunOptions& options) {
  Args rest;
  // With an empty `args`, begin() + 1 would step past the end; such a call is treated like one
  // without arguments.
  if (!args.empty()) rest.assign(args.begin() + 1, args.end());
  return Runner(app, options).top(rest);
}

}  // namespace flags
