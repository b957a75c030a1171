/*
 * Turns an argument list into one outcome by parsing in two levels: global flags first, then the
 * arguments after the command name against that command's own flags. Help can be asked for at
 * either level and is settled before an action runs. Help texts and usage errors go to the output
 * stream, while an unknown name is reported on the error stream. The outcome's kind tells the
 * caller which path was taken.
 */
#include "support/flags.hpp"

#include <iostream>

#include "support/flags_help.hpp"
#include "support/flags_parse.hpp"

namespace support::flags {

namespace {

using Args = std::vector<std::string>;

bool isHelpName(const std::string& name) { return name == "help" || name == "h"; }

class Runner {
 public:
  // Streams and lookup that were not given fall back to the process's own. The context is always
  // the background one, so it never ends an action early.
  Runner(const App& app, const RunOptions& options)
      : app_(app),
        in_(options.in ? *options.in : std::cin),
        out_(options.out ? *options.out : std::cout),
        err_(options.err ? *options.err : std::cerr),
        lookupEnv_(options.lookupEnv ? options.lookupEnv : LookupEnv(ProcessEnv)),
        ctx_(Context::Background()) {}

  Outcome top(const Args& args) {
    ParsedLevel level = ParseLevel(GlobalFlags(app_), args, lookupEnv_);
    if (!level.usageError.ok()) return usageError(level.usageError, AppHelp(app_));
    const Args& positional = level.positional;
    // Help is tested before version, so giving both shows help; a positional then names the
    // command to describe.
    if (level.values.Bool("help")) {
      return positional.empty() ? shown(AppHelp(app_)) : helpFor(positional[0]);
    }
    if (level.values.Bool("version")) return shown(VersionLine(app_));
    if (positional.empty()) return shown(AppHelp(app_));

    const Command* command = FindCommand(app_, positional[0]);
    if (command == nullptr) return noHelpTopic(positional[0]);
    Args rest(positional.begin() + 1, positional.end());
    // Compared by address: only the very object HelpCommand() returns takes this path, not another
    // command that shares its name.
    if (command == &HelpCommand()) return helpCommand(rest);
    return run(*command, rest);
  }

 private:
  Outcome run(const Command& command, const Args& args) {
    ParsedLevel level = ParseLevel(CommandFlags(command), args, lookupEnv_);
    if (!level.usageError.ok()) return usageError(level.usageError, CommandHelp(app_, command));
    // A first positional of "help" or "h" counts as a request for help, so no action ever receives
    // it in that place. The last test also keeps an empty action from being called below.
    if (level.values.Bool("help") || (!level.positional.empty() && isHelpName(level.positional[0])) ||
        !command.action) {
      return shown(CommandHelp(app_, command));
    }
    CommandContext context{level.values, level.positional, in_, out_, err_, ctx_};
    // The kind stays ActionRan even when the action fails; its error travels beside it.
    return Outcome{Outcome::Kind::ActionRan, command.action(context)};
  }

  // `help [command]`: the named command's help, or the application's.
  Outcome helpCommand(const Args& args) {
    const Command& help = HelpCommand();
    ParsedLevel level = ParseLevel(CommandFlags(help), args, lookupEnv_);
    if (!level.usageError.ok()) return usageError(level.usageError, CommandHelp(app_, help));
    if (level.values.Bool("help")) return shown(CommandHelp(app_, help));
    // Only the first name is used; further ones are ignored.
    if (!level.positional.empty()) return helpFor(level.positional[0]);
    return shown(AppHelp(app_));
  }

  Outcome helpFor(const std::string& name) {
    const Command* command = FindCommand(app_, name);
    if (command == nullptr) return noHelpTopic(name);
    return shown(CommandHelp(app_, *command));
  }

  Outcome shown(const std::string& text) {
    write(out_, text);
    return Outcome{Outcome::Kind::Shown, Error()};
  }

  Outcome usageError(const Error& error, const std::string& help) {
    write(out_, "Incorrect Usage: " + error.message() + "\n\n" + help);
    return Outcome{Outcome::Kind::UsageError, error};
  }

  // The outcome carries an ok error, so a caller must look at the kind to notice this failure.
  Outcome noHelpTopic(const std::string& name) {
    write(err_, "No help topic for '" + name + "'\n");
    return Outcome{Outcome::Kind::NoHelpTopic, Error()};
  }

  // A failed write changes nothing about the outcome.
  static void write(std::ostream& stream, const std::string& text) {
    stream << text;
    stream.flush();
  }

  // The application and the streams are held by reference and must outlive the runner.
  const App& app_;
  std::istream& in_;
  std::ostream& out_;
  std::ostream& err_;
  LookupEnv lookupEnv_;
  Context ctx_;
};

}  // namespace

Outcome Run(const App& app, const std::vector<std::string>& args, const RunOptions& options) {
  Args rest;
  // Skips the program name: {"tool", "status"} leaves {"status"}. The guard matters because
  // begin() + 1 is invalid on an empty vector.
  if (!args.empty()) rest.assign(args.begin() + 1, args.end());
  return Runner(app, options).top(rest);
}

}  // namespace support::flags
