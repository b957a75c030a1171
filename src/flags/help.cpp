/*
 * Adds the built-in help and version options and the help command to an application's own, and
 * renders the help screens as plain strings. Parsing and rendering both take their options from
 * GlobalFlags and CommandFlags, so a screen lists what its level accepts, less the hidden options.
 * Screens are built bottom up: option rows become an aligned table, a table becomes the body of a
 * titled section, and the sections are joined. Nothing is written here; the caller gets the text.
 */
#include "flags/help.hpp"

#include <algorithm>

#include "support/format.hpp"

namespace flags {

namespace {

// The parser's own boolean options show no default.
Flag builtinBoolFlag(std::string name, std::string alias, std::string usage) {
  Flag flag = MakeFlag(std::move(name), Kind::Bool, std::move(usage));
  flag.aliases = {std::move(alias)};
  flag.hideDefault = true;
  return flag;
}

Flag helpFlag() { return builtinBoolFlag("help", "h", "show help"); }

Flag versionFlag() { return builtinBoolFlag("version", "v", "print the version"); }

// The pointers lead into `app.commands` and hold only while that vector is neither changed nor
// destroyed. The built-in command comes last, which lets an application's own command win in
// FindCommand and puts `help` at the end of the COMMANDS table.
std::vector<const Command*> allCommands(const App& app) {
  std::vector<const Command*> out;
  for (const Command& command : app.commands) out.push_back(&command);
  out.push_back(&HelpCommand());
  return out;
}

std::string flagEntry(const Flag& flag) {
  const char* valueHint = flag.kind != Kind::Bool ? " value" : "";
  std::vector<std::string> names{"--" + flag.name + valueHint};
  for (const std::string& alias : flag.aliases) {
    names.push_back((alias.size() == 1 ? "-" : "--") + alias + valueHint);
  }
  return support::Joined(names);
}

std::string flagUsage(const Flag& flag) {
  std::string usage = flag.usage;
  std::string shown = flag.defaultValue;
  // An empty boolean default is shown as false because Values::Bool reads an empty text as false
  // too.
  if (flag.kind == Kind::Bool && shown.empty()) shown = "false";
  if (!flag.hideDefault && !shown.empty()) usage += " (default: " + shown + ")";
  if (!flag.envVar.empty()) usage += " [$" + flag.envVar + "]";
  return usage;
}

// Rows of (entry, usage), the usage column two spaces right of the longest
// entry.
std::string table(const std::vector<std::pair<std::string, std::string>>& rows) {
  size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.first.size());
  std::string out;
  for (const auto& [entry, usage] : rows) {
    std::string line = "   " + entry;
    // `width` is at least entry.size(), so the unsigned subtraction cannot wrap. With a longest
    // entry of 10 bytes, an entry of 6 gets 6 spaces and the longest gets 2. A row without usage
    // text gets no trailing spaces.
    if (!usage.empty()) line += std::string(width + 2 - entry.size(), ' ') + usage;
    out += line + "\n";
  }
  return out;
}

std::string optionsTable(const std::vector<Flag>& flags) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (const Flag& flag : flags) {
    if (!flag.hidden) rows.emplace_back(flagEntry(flag), flagUsage(flag));
  }
  return table(rows);
}

std::string section(const std::string& title, const std::string& body) {
  return title + ":\n" + body;
}

// The line feed added between two parts makes an empty line only because each part already ends in
// its own line feed.
std::string screen(const std::vector<std::string>& sections) {
  std::string out;
  for (const std::string& part : sections) {
    if (!out.empty()) out += "\n";
    out += part;
  }
  return out;
}

bool anyVisible(const std::vector<Flag>& flags) {
  return std::any_of(flags.begin(), flags.end(), [](const Flag& flag) { return !flag.hidden; });
}

std::string nameLine(const std::string& name, const std::string& usage) {
  return "   " + name + (usage.empty() ? "" : " - " + usage) + "\n";
}

}  // namespace

std::vector<Flag> GlobalFlags(const App& app) {
  // The application's options come first and Values::indexOf takes the first match, so an
  // application option named `v` takes `-v` away from the version option.
  std::vector<Flag> flags = app.flags;
  flags.push_back(helpFlag());
  if (!app.version.empty()) flags.push_back(versionFlag());
  return flags;
}

std::vector<Flag> CommandFlags(const Command& command) {
  std::vector<Flag> flags = command.flags;
  flags.push_back(helpFlag());
  return flags;
}

const Command& HelpCommand() {
  // One static object for the whole program, so that Runner::top can recognize the built-in
  // command by its address. It needs no action because Runner handles it itself.
  static const Command command{
      "help", {"h"}, "Shows a list of commands or help for one command", "[command]", {}, nullptr};
  return command;
}

// A command's name and aliases are tried before the next command, so an earlier command's alias
// beats a later command's name. The result outlives the temporary list, as it points into `app` or
// at the static help command.
const Command* FindCommand(const App& app, std::string_view name) {
  for (const Command* command : allCommands(app)) {
    if (command->name == name) return command;
    for (const std::string& alias : command->aliases) {
      if (alias == name) return command;
    }
  }
  return nullptr;
}

std::string AppHelp(const App& app) {
  std::vector<Flag> flags = GlobalFlags(app);
  std::vector<std::string> sections;
  sections.push_back(section("NAME", nameLine(app.name, app.usage)));
  std::string usage = app.name;
  if (anyVisible(flags)) usage += " [global options]";
  usage += " command [command options]";
  sections.push_back(section("USAGE", "   " + usage + "\n"));
  // The same condition as in GlobalFlags, so the VERSION section and the version option appear
  // together.
  if (!app.version.empty()) sections.push_back(section("VERSION", "   " + app.version + "\n"));

  std::vector<std::pair<std::string, std::string>> rows;
  for (const Command* command : allCommands(app)) {
    std::vector<std::string> names{command->name};
    names.insert(names.end(), command->aliases.begin(), command->aliases.end());
    rows.emplace_back(support::Joined(names), command->usage);
  }
  sections.push_back(section("COMMANDS", table(rows)));
  if (anyVisible(flags)) sections.push_back(section("GLOBAL OPTIONS", optionsTable(flags)));
  return screen(sections);
}

std::string CommandHelp(const App& app, const Command& command) {
  std::vector<Flag> flags = CommandFlags(command);
  // For application `tool` and command `run` this is `tool run`, which opens both the NAME and the
  // USAGE line.
  std::string fullName = app.name + " " + command.name;
  std::vector<std::string> sections;
  sections.push_back(section("NAME", nameLine(fullName, command.usage)));
  std::string usage = fullName;
  if (anyVisible(flags)) usage += " [command options]";
  if (!command.argsUsage.empty()) usage += " " + command.argsUsage;
  sections.push_back(section("USAGE", "   " + usage + "\n"));
  if (anyVisible(flags)) sections.push_back(section("OPTIONS", optionsTable(flags)));
  return screen(sections);
}

std::string VersionLine(const App& app) { return app.name + " version " + app.version + "\n"; }

}  // namespace flags
