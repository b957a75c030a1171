// The command-line parser: every argument list decides one outcome, with the
// exact bytes on both streams and the values an action is handed.
#include "flags/flags.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "testing/captured_output.hpp"
#include "testing/scoped.hpp"

namespace flags {
namespace {

using Args = std::vector<std::string>;
using Env = std::map<std::string, std::string>;
using testing_support::CapturedOutput;
using testing_support::ScopedEnv;

// What an action saw.
struct Call {
  std::string command;
  std::map<std::string, std::string> values;  // only the names a case checks
};

// Sets only the name and the usage; kind, default, aliases and environment variable stay as Flag
// declares them until the caller changes them.
Flag textFlag(std::string name, std::string usage) {
  Flag flag;
  flag.name = std::move(name);
  flag.usage = std::move(usage);
  return flag;
}

// The default is the text "false" rather than an empty one. It appears in the help as "(default:
// false)" and is what an action reads when the option is absent.
Flag boolFlag(std::string name, std::string usage) {
  Flag flag = textFlag(std::move(name), std::move(usage));
  flag.kind = Kind::Bool;
  flag.defaultValue = "false";
  return flag;
}

// A small application shaped like a real one: a command with a boolean, a
// text option read from the environment, a hidden one and one with an
// alias; a second command with an alias and options with defaults.
App testApp(std::optional<Call>* seen) {
  // This option has no usage text, so its help row carries the environment note alone.
  Flag file = textFlag("file", "");
  file.envVar = "TOOL_FILE";
  Flag url = textFlag("url", "Overrides url.");
  // Hidden affects the help only: kRunHelp has no row for url, yet "--url=u" still parses and
  // reaches the action.
  url.hidden = true;
  Flag name = textFlag("name", "Sets the name");
  // A value given under either name is read under both, which is why runCall repeats it for "n".
  // Using both spellings in one argument list is a usage error.
  name.aliases = {"n"};
  Flag format = textFlag("format", "Output format");
  format.envVar = "TOOL_FORMAT";
  // The default applies only while TOOL_FORMAT is unset. Set but empty, the variable still wins
  // and the action reads "".
  format.defaultValue = "table";
  Flag all = boolFlag("all", "Lists all");
  all.envVar = "TOOL_ALL";

  // Builds an action that copies the listed option values into *seen. The command and names are
  // captured by value because the action outlives this call. The pointer is captured as it is, so
  // the caller's optional must live until Run has returned.
  auto record = [seen](std::string command, std::vector<std::string> names) {
    return [seen, command, names](const CommandContext& c) {
      Call call{command, {}};
      for (const std::string& n : names) call.values[n] = c.String(n);
      *seen = call;
      // Naming the run "fail" makes the action return an error after it has recorded the call. A
      // case can thus check both that the action ran and that its error came back.
      return c.String("name") == "fail" ? support::Error::New("action failed") : support::Error();
    };
  };
  // The order of the options here is the order of their rows in kRunHelp, so moving one means
  // changing that text as well. The action starts as nullptr and is filled in on the next line.
  Command run{"run", {}, "Runs it", "", {boolFlag("force", "Force it."), file, url, name}, nullptr};
  run.action = record("run", {"force", "file", "url", "name", "n"});
  Command list{"list", {"ls"}, "Lists", "", {format, all}, nullptr};
  list.action = record("list", {"format", "all"});
  return App{"tool", "does things", "2.0", {run, list}};
}

// The help command and the --help and --version options are not in testApp; the parser adds them.
// The first column is as wide as its longest entry plus two spaces, so a longer command name
// shifts the other rows of its section.
const std::string kAppHelp =
    "NAME:\n"
    "   tool - does things\n"
    "\n"
    "USAGE:\n"
    "   tool [global options] command [command options]\n"
    "\n"
    "VERSION:\n"
    "   2.0\n"
    "\n"
    "COMMANDS:\n"
    "   run       Runs it\n"
    "   list, ls  Lists\n"
    "   help, h   Shows a list of commands or help for one command\n"
    "\n"
    "GLOBAL OPTIONS:\n"
    "   --help, -h     show help\n"
    "   --version, -v  print the version\n";

// The texts are compared byte for byte, padding included. The widest entry, "--name value, -n
// value", sets the column where the usage texts start. An option's alias follows its name and
// repeats the word "value".
const std::string kRunHelp =
    "NAME:\n"
    "   tool run - Runs it\n"
    "\n"
    "USAGE:\n"
    "   tool run [command options]\n"
    "\n"
    "OPTIONS:\n"
    "   --force                 Force it. (default: false)\n"
    "   --file value             [$TOOL_FILE]\n"
    "   --name value, -n value  Sets the name\n"
    "   --help, -h              show help\n";

// The help command takes options of its own, so it has a screen of its own, with "[command]" in
// the usage line for the optional topic.
const std::string kHelpHelp =
    "NAME:\n"
    "   tool help - Shows a list of commands or help for one command\n"
    "\n"
    "USAGE:\n"
    "   tool help [command options] [command]\n"
    "\n"
    "OPTIONS:\n"
    "   --help, -h  show help\n";

// One row of the table: the arguments after the program name, the environment, and what Run must
// produce from them. An empty call means that the action must not run at all. The helpers below
// fill in the fields that are fixed for each kind of outcome.
struct Case {
  std::string name;
  Args args;
  Outcome::Kind kind;
  std::string out;
  std::string err;
  std::string error;  // the outcome's error text
  std::optional<Call> call;
  Env env;
};

// A screen that was asked for goes to the output stream, leaves the error stream empty and carries
// no error.
Case Shows(std::string name, Args args, std::string out) {
  return Case{std::move(name), std::move(args), Outcome::Kind::Shown, std::move(out), "", "", std::nullopt, {}};
}

// The complaint and the help of the level where parsing stopped both go to the output stream,
// while the outcome's error holds the complaint alone. For {"--foo"} the error is "flag provided
// but not defined: -foo", and the stream has "Incorrect Usage: " before it and a blank line and
// kAppHelp after it.
Case Usage(std::string name, Args args, std::string text, const std::string& help, Env env = {}) {
  std::string out = "Incorrect Usage: " + text + "\n\n" + help;
  return Case{std::move(name), std::move(args), Outcome::Kind::UsageError, out, "", text, std::nullopt, env};
}

// Unlike a usage error, this writes to the error stream and leaves the outcome's error text empty;
// the kind alone tells the caller that it failed.
Case NoTopic(std::string name, Args args, const std::string& topic) {
  std::string err = "No help topic for '" + topic + "'\n";
  return Case{std::move(name), std::move(args), Outcome::Kind::NoHelpTopic, "", err, "", std::nullopt, {}};
}

// Both streams stay empty even when the action fails: Run hands the error back and does not print
// it.
Case Calls(std::string name, Args args, Call call, Env env = {}, std::string error = "") {
  return Case{std::move(name), std::move(args), Outcome::Kind::ActionRan, "", "", std::move(error),
              std::move(call), std::move(env)};
}

// The map must hold exactly the names that testApp records for this command, because the test
// compares whole maps. Booleans are compared as the text the action reads, so "--force=T" and
// "--force" both give "true", and "--force=0" gives "false".
Call runCall(std::string force, std::string file, std::string url, std::string name) {
  return Call{"run", {{"force", force}, {"file", file}, {"url", url}, {"name", name}, {"n", name}}};
}

Call listCall(std::string format, std::string all) {
  return Call{"list", {{"format", format}, {"all", all}}};
}

// The table is built on the first call, when the tests are already running, so the help texts it
// copies have been initialised by then. Several rows exist for precedence: {"-v", "-h"} shows
// help, not the version, and {"run", "-h", "--bogus"} is a usage error although help was asked for
// first.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      // Screens and the order of decisions.
      Shows("no arguments", {}, kAppHelp),
      Shows("help command", {"help"}, kAppHelp),
      Shows("help command alias", {"h"}, kAppHelp),
      Shows("help option", {"-h"}, kAppHelp),
      Shows("help option with two dashes and a value", {"--help=true"}, kAppHelp),
      Shows("version option", {"--version"}, "tool version 2.0\n"),
      Shows("version option wins over the command", {"-v", "run", "--bogus"}, "tool version 2.0\n"),
      Shows("help wins over version", {"-v", "-h"}, kAppHelp),
      Shows("false help option is no help", {"--help=false", "-v"}, "tool version 2.0\n"),
      Shows("help option naming a command", {"-h", "run"}, kRunHelp),
      Shows("help command naming a command", {"help", "run"}, kRunHelp),
      Shows("help alias naming a command", {"h", "run", "more"}, kRunHelp),
      Shows("help of the help command", {"help", "help"}, kHelpHelp),
      Shows("help command's own help option", {"help", "-h"}, kHelpHelp),
      Shows("command help option with every other option", {"run", "--force", "--file", "k", "-n", "x", "--help"},
            kRunHelp),
      Shows("command help positional", {"run", "help"}, kRunHelp),
      Shows("command help positional alias", {"run", "-n", "x", "h", "--bogus"}, kRunHelp),
      Shows("text option swallows the help option, then help positional", {"run", "--file", "-h", "help"},
            kRunHelp),
      NoTopic("unknown command", {"foo"}, "foo"),
      NoTopic("help for an unknown command", {"help", "foo"}, "foo"),
      NoTopic("help option for an unknown command", {"-h", "foo"}, "foo"),
      NoTopic("unknown command after options end", {"--", "-x"}, "-x"),

      // Usage errors, each with the help of its level.
      Usage("undefined global option", {"--foo"}, "flag provided but not defined: -foo", kAppHelp),
      Usage("undefined option with a value", {"-foo=bar", "run"}, "flag provided but not defined: -foo", kAppHelp),
      Usage("command option at the top level", {"--file", "/k", "run"}, "flag provided but not defined: -file",
            kAppHelp),
      Usage("version inside a command", {"run", "--version"}, "flag provided but not defined: -version", kRunHelp),
      Usage("text option without its value", {"run", "--file"}, "flag needs an argument: -file", kRunHelp),
      Usage("boolean with a value it does not accept", {"run", "--force=yes"},
            "invalid boolean value \"yes\" for -force: parse error", kRunHelp),
      Usage("boolean value is quoted with escapes", {"run", "-force=a\"b"},
            "invalid boolean value \"a\\\"b\" for -force: parse error", kRunHelp),
      Usage("three dashes", {"run", "---force"}, "bad flag syntax: ---force", kRunHelp),
      Usage("one dash then equals", {"-=x"}, "bad flag syntax: -=x", kAppHelp),
      Usage("two dashes then equals", {"run", "--=x"}, "bad flag syntax: --=x", kRunHelp),
      Usage("help and its alias", {"--help", "-h"}, "Cannot use two forms of the same flag: h help", kAppHelp),
      Usage("alias then help", {"-h", "-help"}, "Cannot use two forms of the same flag: h help", kAppHelp),
      Usage("command option and its alias", {"run", "-n", "a", "--name", "b"},
            "Cannot use two forms of the same flag: n name", kRunHelp),
      Usage("help command with an undefined option", {"help", "--bogus"}, "flag provided but not defined: -bogus",
            kHelpHelp),
      Usage("usage error wins over help", {"run", "-h", "--bogus"}, "flag provided but not defined: -bogus",
            kRunHelp),
      Usage("environment boolean it does not accept", {"list"},
            "invalid boolean value \"maybe\" in $TOOL_ALL for -all: parse error",
            "NAME:\n   tool list - Lists\n\nUSAGE:\n   tool list [command options]\n\nOPTIONS:\n"
            "   --format value  Output format (default: table) [$TOOL_FORMAT]\n"
            "   --all           Lists all (default: false) [$TOOL_ALL]\n"
            "   --help, -h      show help\n",
            {{"TOOL_ALL", "maybe"}}),

      // What the action is handed.
      Calls("defaults", {"run"}, runCall("false", "", "", "")),
      Calls("every option, one and two dashes", {"run", "-force", "--file", "-", "--url=u", "-n", "x"},
            runCall("true", "-", "u", "x")),
      Calls("boolean takes no separate value", {"run", "--force", "false", "--name", "x"},
            runCall("true", "", "", "")),
      Calls("boolean false joined", {"run", "--force=false"}, runCall("false", "", "", "")),
      Calls("boolean zero joined", {"run", "--force=0"}, runCall("false", "", "", "")),
      Calls("boolean T joined", {"run", "--force=T"}, runCall("true", "", "", "")),
      Calls("last value wins", {"run", "--name", "a", "--name", "b"}, runCall("false", "", "", "b")),
      Calls("options after a positional are not read", {"run", "extra", "--file", "x"},
            runCall("false", "", "", "")),
      Calls("double dash ends the options", {"run", "--", "--file"}, runCall("false", "", "", "")),
      Calls("single dash is positional", {"run", "-", "--file", "x"}, runCall("false", "", "", "")),
      Calls("next argument taken whatever it looks like", {"run", "--file", "--help"},
            runCall("false", "--help", "", "")),
      Calls("empty joined value", {"run", "--file=", "--url", ""}, runCall("false", "", "", "")),
      Calls("value holding equals", {"run", "--url=a=b"}, runCall("false", "", "a=b", "")),
      Calls("environment value", {"run"}, runCall("false", "/env", "", ""), {{"TOOL_FILE", "/env"}}),
      Calls("command line wins over environment", {"run", "--file", "/cli"}, runCall("false", "/cli", "", ""),
            {{"TOOL_FILE", "/env"}}),
      Calls("empty environment value counts as set", {"ls"}, listCall("", "false"), {{"TOOL_FORMAT", ""}}),
      Calls("default without environment", {"list"}, listCall("table", "false")),
      Calls("boolean from environment", {"list"}, listCall("table", "true"), {{"TOOL_ALL", "1"}}),
      Calls("action error is returned", {"run", "-n", "fail"}, runCall("false", "", "", "fail"), {},
            "action failed"),
  };
  return all;
}

// The case's value of `name`, or nothing when the case leaves it unset.
std::optional<std::string> envValue(const Env& env, const std::string& name) {
  // An empty optional keeps "not set" apart from "set to nothing", a difference the TOOL_FORMAT
  // cases depend on.
  auto it = env.find(name);
  if (it == env.end()) return std::nullopt;
  return it->second;
}

TEST(FlagsRun, EachArgumentListHasOneOutcome) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // A fresh optional for each case, so a call recorded by an earlier one can't pass for this
    // one's.
    std::optional<Call> seen;
    App app = testApp(&seen);
    // The three variables are controlled in each case, also where the case names none, so that
    // values from the machine running the tests don't change the result.
    ScopedEnv file("TOOL_FILE", envValue(c.env, "TOOL_FILE"));
    ScopedEnv format("TOOL_FORMAT", envValue(c.env, "TOOL_FORMAT"));
    ScopedEnv all("TOOL_ALL", envValue(c.env, "TOOL_ALL"));
    CapturedOutput out, err;
    // The program name is given as a full path, while the expected texts say "tool": the name
    // shown comes from the App, not from the first argument.
    Args args{"/usr/bin/tool"};
    args.insert(args.end(), c.args.begin(), c.args.end());

    Outcome outcome = flags::Run(app, args, RunOptions{out.writer(), err.writer()});

    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(out.text(), c.out);
    EXPECT_EQ(err.text(), c.err);
    EXPECT_EQ(outcome.err.message(), c.error);
    // Stops here on a mismatch, since the lines below dereference both optionals.
    ASSERT_EQ(seen.has_value(), c.call.has_value());
    if (!c.call) continue;
    EXPECT_EQ(seen->command, c.call->command);
    EXPECT_EQ(seen->values, c.call->values);
  }
}

// With an empty version, -v becomes an ordinary undefined option. The help drops its VERSION
// section and the --version row, and the option column narrows to fit "--help, -h".
TEST(FlagsRun, NoVersionTextMeansNoVersionOption) {
  std::optional<Call> seen;
  App app = testApp(&seen);
  app.version = "";
  CapturedOutput out, err;

  Outcome outcome = flags::Run(app, {"tool", "-v"}, RunOptions{out.writer(), err.writer()});

  EXPECT_EQ(outcome.kind, Outcome::Kind::UsageError);
  EXPECT_EQ(out.text(),
            "Incorrect Usage: flag provided but not defined: -v\n\n"
            "NAME:\n   tool - does things\n\n"
            "USAGE:\n   tool [global options] command [command options]\n\n"
            "COMMANDS:\n"
            "   run       Runs it\n"
            "   list, ls  Lists\n"
            "   help, h   Shows a list of commands or help for one command\n\n"
            "GLOBAL OPTIONS:\n   --help, -h  show help\n");
  EXPECT_EQ(err.text(), "");
}

}  // namespace
}  // namespace flags
