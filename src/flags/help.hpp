// The parts the parser adds to every application, and the screens it shows.
//
// Screens: upper-case section titles ending in ":", entries indented by three
// spaces, one empty line between sections, a line feed after the last line.
// Option entries list "--name" and each alias ("-x" for a single letter),
// with " value" after each name of a text option; their usage texts line up
// two spaces right of the longest entry of the section, followed by
// " (default: ...)" when a default is shown and " [$VAR]" for an option with
// an environment variable. Hidden options are left out. Nothing is wrapped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "flags/flags.hpp"

namespace flags {

// `help`/`h`, then `version`/`v` while the version text is not empty.
std::vector<Flag> GlobalFlags(const App& app);
// The command's own options, then `help`/`h`.
std::vector<Flag> CommandFlags(const Command& command);
// The `help` command (alias `h`) the parser adds after the application's.
const Command& HelpCommand();
// The command known by `name` or an alias, the added `help` included; else
// nullptr.
const Command* FindCommand(const App& app, std::string_view name);

std::string AppHelp(const App& app);
std::string CommandHelp(const App& app, const Command& command);
// "<name> version <version>\n"
std::string VersionLine(const App& app);

}  // namespace flags
