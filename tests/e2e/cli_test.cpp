// The built program as a child process: exact standard output, standard
// error and exit status for the command line's edge cases that need neither
// WHM nor the platform. Standard input is an empty pipe or the null device,
// not a terminal, so no prompt can appear.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/fd.hpp"
#include "testing/build_settings.hpp"
#include "testing/child.hpp"
#include "testing/log_lines.hpp"
#include "testing/paths.hpp"
#include "testing/pty.hpp"
#include "testing/temp_dir.hpp"

namespace {

using testing_support::FatalFields;

// The version comes from the build settings, so a new release needs no edit here; the rest is
// compared byte for byte, column spacing included. This text is expected for no arguments, for the
// help forms given without a command, and after usage errors found before a command name is
// reached.
const std::string kAppHelp =
    "NAME:\n"
    "   tavrell-cpanel-plugin - Tavrell integration plugin for cPanel\n"
    "\n"
    "USAGE:\n"
    "   tavrell-cpanel-plugin [global options] command [command options]\n"
    "\n"
    "VERSION:\n"
    "   " + std::string(testing_support::build::kVersion) + "\n"
    "\n"
    "COMMANDS:\n"
    "   connect-server     Connects the server to the Tavrell\n"
    "   check              Checks whether this server can be connected, and why not, changing nothing\n"
    "   status             Shows whether the token that gives the Tavrell access exists (exit status 4: it does not)\n"
    "   disconnect-server  Revokes the token that gives the Tavrell access to this server\n"
    "   help, h            Shows a list of commands or help for one command\n"
    "\n"
    "GLOBAL OPTIONS:\n"
    "   --debug        Write a debug trace to standard error (default: false) [$TVR_DEBUG]\n"
    "   --help, -h     show help\n"
    "   --version, -v  print the version\n";

// --base-api-url is left out of this list on purpose of the test: cases below pass that option and
// expect it to be accepted, so it must stay hidden, not unknown. The key file line shows the
// variable's name in brackets; a case sets the variable and expects this same text, which keeps
// its value out of the help.
const std::string kCommandHelp =
    "NAME:\n"
    "   tavrell-cpanel-plugin connect-server - Connects the server to the Tavrell\n"
    "\n"
    "USAGE:\n"
    "   tavrell-cpanel-plugin connect-server [command options]\n"
    "\n"
    "OPTIONS:\n"
    "   --allow-unsecure-connection  Allow invalid certificate when connecting the server. (default: false)\n"
    "   --api-key-file value          [$TVR_API_KEY_FILE]\n"
    "   --server-guid value          Specifies explicit server-guid\n"
    "   --json                       Write the result as one JSON object on standard output (default: false)\n"
    "   --timeout value              Give up after this long, e.g. 90s or 5m; a token made is revoked\n"
    "   --help, -h                   show help\n";

const std::string kVersion = "tavrell-cpanel-plugin version " + std::string(testing_support::build::kVersion) + "\n";

// A usage error is expected twice: here on standard output, followed by the help, and again as the
// fatal line on standard error. For --foo the output starts with "Incorrect Usage: flag provided
// but not defined: -foo", with one dash although two were typed, then an empty line and the help.
// Pass kAppHelp when the error comes before the command name and kCommandHelp when it comes after.
std::string usage(const std::string& text, const std::string& help) {
  return "Incorrect Usage: " + text + "\n\n" + help;
}

std::string permissions(const std::string& path) {
  return "API key file '" + path + "' must have permissions read and write only for owner.";
}

TEST(Cli, EdgeCasesOfTheCommandLine) {
  testing_support::TempDir dir;
  // Mode 0644 lets group and others read the file, so a run that gets as far as checking it ends
  // with the permissions message. That makes it a probe: where a case passes this path and expects
  // help or the "should be specified" message, the file was not looked at.
  const std::string openKey = dir.write("open-key", "k", 0644);
  // Only the path is made, not the file. The resulting stat error differs from the permissions
  // error of openKey, so the last case can tell which of the two paths the program took.
  const std::string missing = dir.file("missing-key");
  // Reaching this message also shows that the command line itself was accepted, which is how the
  // hidden option's case tells acceptance from a usage error.
  const std::string notSet = "api-key-file should be specified";

  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::string> env;  // beside PATH
    int status;
    std::string out;
    std::string err;  // log lines as LogFields shows them
  };
  // Three exit statuses appear: 0 for help and version, 1 for usage and key errors, 3 for an
  // unknown help topic or command. Status 3 comes with a plain line on standard error, not a fatal
  // log line, and with nothing on standard output.
  const std::vector<Case> cases = {
      {"no arguments", {}, {}, 0, kAppHelp, ""},
      {"help command", {"help"}, {}, 0, kAppHelp, ""},
      {"help option", {"-h"}, {}, 0, kAppHelp, ""},
      {"version option", {"--version"}, {}, 0, kVersion, ""},
      {"version option before the command", {"-v", "connect-server"}, {}, 0, kVersion, ""},
      {"help wins over version", {"-v", "--help"}, {}, 0, kAppHelp, ""},
      {"version inside the command", {"connect-server", "--version"}, {}, 1,
       usage("flag provided but not defined: -version", kCommandHelp),
       FatalFields("flag provided but not defined: -version")},
      {"unknown command", {"foo"}, {}, 3, "", "No help topic for 'foo'\n"},
      {"help for an unknown command", {"help", "foo"}, {}, 3, "", "No help topic for 'foo'\n"},
      {"undefined option", {"--foo"}, {}, 1, usage("flag provided but not defined: -foo", kAppHelp),
       FatalFields("flag provided but not defined: -foo")},
      {"command option before the command", {"--api-key-file", "/root/key", "connect-server"}, {}, 1,
       usage("flag provided but not defined: -api-key-file", kAppHelp),
       FatalFields("flag provided but not defined: -api-key-file")},
      {"key file option without a value", {"connect-server", "--api-key-file"}, {}, 1,
       usage("flag needs an argument: -api-key-file", kCommandHelp),
       FatalFields("flag needs an argument: -api-key-file")},
      {"boolean with a bad value", {"connect-server", "--allow-unsecure-connection=maybe"}, {}, 1,
       usage("invalid boolean value \"maybe\" for -allow-unsecure-connection: parse error", kCommandHelp),
       FatalFields("invalid boolean value \"maybe\" for -allow-unsecure-connection: parse error")},
      {"both forms of help", {"-h", "--help"}, {}, 1,
       usage("Cannot use two forms of the same flag: h help", kAppHelp),
       FatalFields("Cannot use two forms of the same flag: h help")},
      {"command help by the help command", {"help", "connect-server"}, {}, 0, kCommandHelp, ""},
      {"command help by the help option", {"-h", "connect-server"}, {}, 0, kCommandHelp, ""},
      {"command help by positional h", {"connect-server", "h"}, {}, 0, kCommandHelp, ""},
      {"command help shows the variable's name, not its value", {"connect-server", "help"},
       {"TVR_API_KEY_FILE=/very/secret/place"}, 0, kCommandHelp, ""},
      {"command help with every other option reads no key",
       {"connect-server", "--allow-unsecure-connection", "--api-key-file", openKey, "--base-api-url",
        "https://127.0.0.1:1/", "--server-guid", "g", "--help"},
       {"TVR_API_KEY=k"}, 0, kCommandHelp, ""},
      {"no key anywhere", {"connect-server"}, {}, 1, "", FatalFields(notSet)},
      {"empty key file variable is an empty value", {"connect-server"}, {"TVR_API_KEY_FILE="}, 1, "",
       FatalFields(notSet)},
      {"hidden option is accepted", {"connect-server", "--base-api-url", "https://127.0.0.1:1/"}, {}, 1, "",
       FatalFields(notSet)},
      {"options after a positional are not read", {"connect-server", "extra", "--api-key-file", openKey}, {}, 1,
       "", FatalFields(notSet)},
      {"key file open to others", {"connect-server", "--api-key-file", openKey}, {}, 1, "",
       FatalFields(permissions(openKey))},
      {"key file from the variable", {"connect-server"}, {"TVR_API_KEY_FILE=" + openKey}, 1, "",
       FatalFields(permissions(openKey))},
      {"command line wins over the variable", {"connect-server", "--api-key-file", missing},
       {"TVR_API_KEY_FILE=" + openKey}, 1, "", FatalFields("stat " + missing + ": no such file or directory")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The list starts from PATH alone, not from the environment of the test run, so a key variable
    // set in the developer's shell cannot change a case's result.
    std::vector<std::string> env{"PATH=/usr/bin:/bin"};
    env.insert(env.end(), c.env.begin(), c.env.end());

    std::vector<std::string> argv{testing_support::BinaryPath()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    testing_support::ChildResult exit = testing_support::RunChildIn(env, argv);

    EXPECT_FALSE(exit.timedOut);
    EXPECT_EQ(exit.exitStatus, c.status);
    EXPECT_EQ(exit.out, c.out);
    // Standard output is compared as written, but standard error goes through LogFields first, the
    // form in which FatalFields gives its expectation. Plain lines such as "No help topic for
    // 'foo'" are expected to come through unchanged.
    EXPECT_EQ(testing_support::LogFields(exit.err), c.err);
  }
}

// Standard error a terminal, standard input not: the fatal line in the
// terminal's layout, its seconds no more than the run took.
TEST(Cli, FatalLineOnATerminal) {
  testing_support::Pty pty;
  // A terminal by default turns each newline written into carriage return and newline. This has to
  // be set before the child starts, as its one line would otherwise be changed before it is
  // parsed.
  pty.keepOutputAsWritten();
  support::Fd devNull(open("/dev/null", O_RDONLY | O_CLOEXEC));
  // Taken before the child starts, and read again after it has ended, so the measured time cannot
  // be shorter than the child's own.
  auto started = std::chrono::steady_clock::now();

  // The run must find no key in either variable, or it would get past the message checked below.
  testing_support::PtyChild child =
      pty.exec({testing_support::BinaryPath(), "connect-server"},
               testing_support::EnvironmentWith({"TVR_API_KEY", "TVR_API_KEY_FILE"}), {.in = devNull.get()});
  // Reading the master side reaches its end only when no descriptor of the slave side is left
  // open, this process's own included. It comes after exec, which still needs the slave for the
  // child.
  pty.closeSlave();
  std::optional<int> status = child.wait();
  std::string shown = pty.readToEnd();
  auto took = std::chrono::steady_clock::now() - started;

  ASSERT_TRUE(status.has_value()) << "still running";
  // This is the raw wait status, not the exit code: on Linux, exit code 1 is stored as 256.
  // WIFEXITED comes first so that death by a signal is not read as an exit code.
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
  std::optional<testing_support::TerminalEntry> entry = testing_support::ParseTerminalLine(shown);
  ASSERT_TRUE(entry.has_value()) << shown;
  // 31 is the terminal's code for red text.
  EXPECT_EQ(entry->colour, 31);
  EXPECT_EQ(entry->tag, "FATA");
  // The message is padded to a fixed width: its 32 characters and 12 spaces make 44. A changed
  // message needs its padding counted again.
  EXPECT_EQ(entry->message, "api-key-file should be specified" + std::string(12, ' '));
  EXPECT_EQ(entry->seconds.size(), 4u);
  // Both sides are whole seconds cut downwards, so the comparison holds at a boundary: 0.9 s in
  // the child shows "0000", while 1.2 s measured here gives 1. stoi drops the leading zeros.
  EXPECT_LE(std::stoi(entry->seconds), std::chrono::duration_cast<std::chrono::seconds>(took).count());
}

}  // namespace
