/*
 * Reads the application's options first, then those of the command the first positional argument
 * names; each early return hands back what is known by then.
 */
#include "flags/peek.hpp"

#include "flags/help.hpp"
#include "flags/parse.hpp"

namespace flags {

Peeked Peek(const App& app, const std::vector<std::string>& args) {
  Peeked peeked;
  // The guard matters: on an empty vector begin() + 1 would pass the end.
  if (!args.empty()) peeked.rest.assign(args.begin() + 1, args.end());
  ParsedLevel top = ParseLevel(GlobalFlags(app), peeked.rest);
  if (!top.usageError.ok() || top.positional.empty()) return peeked;
  peeked.rest.assign(top.positional.begin() + 1, top.positional.end());
  const Command* command = FindCommand(app, top.positional[0]);
  if (command == nullptr || command == &HelpCommand()) return peeked;
  peeked.command = command;
  ParsedLevel level = ParseLevel(CommandFlags(*command), peeked.rest);
  peeked.parsed = level.usageError.ok();
  peeked.values = std::move(level.values);
  return peeked;
}

}  // namespace flags
