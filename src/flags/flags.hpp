// src/flags/ owns the command-line parser: options as data, the commands,
// the help screens, the version line and every usage error (flags.hpp,
// help.hpp, parse.hpp). It uses support/ only; what the commands mean is
// app/'s.
//
// A small command-line parser: one application, its commands, their options.
//
// An application is data: a name, a usage line, a version text and a list of
// commands, each with a table of options. Run() reads the arguments and
// decides, level by level (the application, then the command named), what
// happens:
//
//   1. a usage error: "Incorrect Usage: <text>" and an empty line, then the
//      level's help screen, on the output;
//   2. the help option: the level's help screen (at the top level, with a
//      name after it, the help of the command so named);
//   3. at the top level only, the version option: "<name> version <version>";
//   4. a first positional argument that names a command: that command;
//   5. otherwise the top level behaves as `help`, and a command runs its
//      action.
//
// The parser adds the command `help` (alias `h`) after the application's own,
// the global options `help`/`h` and, while the version text is not empty,
// `version`/`v`, and the option `help`/`h` after every command's own. A name
// that is no command gives "No help topic for '<name>'" on the error output.
//
// Options take one or two dashes. A text option takes its value after "=" or
// else from the next argument, whatever it looks like; a boolean option is
// set true by its bare name, and takes another value only after "=". Option
// parsing at a level stops at the first argument that does not begin with a
// dash, at "-", or after "--" (which is dropped). An option given twice keeps
// its last value; one not given takes its environment variable's value when
// that variable exists (even empty), else its default.
//
// Run() never ends the process: it returns what happened, and the caller
// turns that into an exit status. Write failures on the outputs are ignored.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/context.hpp"
#include "support/error.hpp"
#include "support/writer.hpp"

namespace flags {

// A duration option takes a text such as "90s", "5m" or "1m30s" (duration.hpp)
// and is refused at parsing when the text is no positive duration.
enum class Kind { Text, Bool, Duration };

// One option, as a row of data.
struct Flag {
  std::string name;
  std::vector<std::string> aliases;
  Kind kind = Kind::Text;
  std::string usage;
  // Accepted on the command line, left out of help screens.
  bool hidden = false;
  // The variable whose value, when it exists, replaces the default.
  std::string envVar;
  // The value when the option is not given; for a boolean "true" or "false".
  std::string defaultValue;
  // Never show "(default: ...)" in help, even for a non-empty default.
  bool hideDefault = false;
  // When set, a value given on the command line must pass it: an error is
  // a usage error, "invalid value <value> for flag -<name>: <error>".
  std::function<support::Error(const std::string& value)> check;
  // When set, how the environment variable's value reads, for an option
  // whose variable takes other words than the command line does; nullopt
  // reads as if the variable were unset. Unset: the value as it is (for a
  // boolean, one that ParseBool reads).
  std::function<std::optional<std::string>(const std::string& value)> envValue;
};

// An option of `kind` with its usage text; a boolean one defaults to false.
Flag MakeFlag(std::string name, Kind kind, std::string usage);

// The option values of one level after parsing.
class Values {
 public:
  Values() = default;
  explicit Values(std::vector<Flag> flags);

  // The value of the option known by `name` or one of its aliases; empty for
  // an unknown name.
  std::string String(std::string_view name) const;
  // The value as a boolean; false for an unknown name or a value that is no
  // boolean.
  bool Bool(std::string_view name) const;
  // True when the option was given on the command line (by any of its names).
  bool IsSet(std::string_view name) const;

  // Used while the arguments are read.
  // The index of the option known by `name`, or -1.
  int indexOf(std::string_view name) const;
  const std::vector<Flag>& flags() const { return flags_; }
  // Sets a value given on the command line under `usedName`.
  void set(int index, const std::string& usedName, std::string value);
  // Replaces the default of option `index`; it still counts as not given.
  void setDefault(int index, std::string value);
  // The names under which option `index` was given, in the option's own
  // order of names (name first, then aliases).
  std::vector<std::string> namesUsed(int index) const;

 private:
  std::vector<Flag> flags_;
  std::vector<std::string> values_;
  std::vector<std::vector<std::string>> used_;
};

// What an action is given.
struct CommandContext {
  const Values& values;
  // The application's error output.
  support::Writer err;
  // The run's context: never cancelled, no deadline.
  const support::Context& ctx;

  // The application's own options, read before the command's name.
  const Values& globals;

  std::string String(std::string_view name) const { return values.String(name); }
  bool Bool(std::string_view name) const { return values.Bool(name); }
};

using Action = std::function<support::Error(const CommandContext&)>;

struct Command {
  std::string name;
  std::vector<std::string> aliases;
  std::string usage;
  // Shown after the options in the command's usage line, e.g. "[command]".
  std::string argsUsage;
  std::vector<Flag> flags;
  Action action;
};

struct App {
  std::string name;
  std::string usage;
  // No version option and no VERSION section while empty.
  std::string version;
  std::vector<Command> commands;
  // The application's own options, shown before the parser's help and
  // version options.
  std::vector<Flag> flags = {};
};

// Where a run writes: screens and usage errors on `out`, the no-help-topic
// message on `err`, which actions are handed too.
struct RunOptions {
  support::Writer out = support::kStandardOutput;
  support::Writer err = support::kStandardError;
};

struct Outcome {
  enum class Kind {
    ActionRan,    // err is the action's result
    Shown,        // a help screen or the version line; err is ok
    UsageError,   // err holds the usage error's text, already reported
    NoHelpTopic,  // NoHelpTopicText(topic) is on the error output; err is ok
  };
  Kind kind;
  support::Error err;
  // The name that is no command, for NoHelpTopic.
  std::string topic = {};
};

// "No help topic for '<name>'", without a line feed.
std::string NoHelpTopicText(const std::string& name);

// Runs `app` over `args`, the program path first.
Outcome Run(const App& app, const std::vector<std::string>& args, const RunOptions& options = {});

// Reads one of 1, t, T, TRUE, true, True, 0, f, F, FALSE, false, False.
std::optional<bool> ParseBool(std::string_view text);

}  // namespace flags
