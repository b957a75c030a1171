#include "flags/peek.hpp"

#include "flags/help.hpp"
#include "flags/parse.hpp"

namespace flags {

Peeked Peek(const App& app, const std::vector<std::string>& args) {
  Peeked peeked;
  std::vector<std::string> rest;
  if (!args.empty()) rest.assign(args.begin() + 1, args.end());
  ParsedLevel top = ParseLevel(GlobalFlags(app), rest);
  if (!top.usageError.ok() || top.positional.empty()) return peeked;
  const Command* command = FindCommand(app, top.positional[0]);
  if (command == nullptr || command == &HelpCommand()) return peeked;
  peeked.command = command;
  std::vector<std::string> commandArgs(top.positional.begin() + 1, top.positional.end());
  peeked.values = ParseLevel(CommandFlags(*command), commandArgs).values;
  return peeked;
}

}  // namespace flags
