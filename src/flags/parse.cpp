/*
 * Turns the arguments of one level into option values, the remaining positional arguments and at
 * most one usage error. ParseLevel builds a Values object that starts with the defaults, then
 * passes it through three steps: reading the command line, refusing mixed names for one option,
 * and filling from the environment what the command line left open. Values keeps the options,
 * their current texts and the names used in three vectors sharing one index; the names used are
 * what tells a given option from a defaulted one.
 */
#include "flags/parse.hpp"

#include <algorithm>
#include <cstdlib>

#include "flags/duration.hpp"
#include "support/format.hpp"

namespace flags {

std::optional<bool> ParseBool(std::string_view text) {
  static constexpr std::string_view kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::string_view kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
  if (std::find(std::begin(kTrue), std::end(kTrue), text) != std::end(kTrue)) return true;
  if (std::find(std::begin(kFalse), std::end(kFalse), text) != std::end(kFalse)) return false;
  return std::nullopt;
}

// Members are initialized in the order the class declares them, so `flags_` is filled before the
// other two take their sizes from it. Declaring it after them would break this.
Values::Values(std::vector<Flag> flags)
    : flags_(std::move(flags)), values_(flags_.size()), used_(flags_.size()) {
  for (size_t i = 0; i < flags_.size(); ++i) values_[i] = flags_[i].defaultValue;
}

int Values::indexOf(std::string_view name) const {
  for (size_t i = 0; i < flags_.size(); ++i) {
    const Flag& flag = flags_[i];
    if (flag.name == name) return static_cast<int>(i);
    for (const std::string& alias : flag.aliases) {
      if (alias == name) return static_cast<int>(i);
    }
  }
  return -1;
}

std::string Values::String(std::string_view name) const {
  int index = indexOf(name);
  return index < 0 ? std::string() : values_[static_cast<size_t>(index)];
}

// Works on the text whatever the option's kind: a text option holding `1` reads as true, one
// holding `yes` as false.
bool Values::Bool(std::string_view name) const { return ParseBool(String(name)).value_or(false); }

bool Values::IsSet(std::string_view name) const {
  int index = indexOf(name);
  return index >= 0 && !used_[static_cast<size_t>(index)].empty();
}

void Values::set(int index, const std::string& usedName, std::string value) {
  size_t i = static_cast<size_t>(index);
  values_[i] = std::move(value);
  std::vector<std::string>& used = used_[i];
  // Each name is recorded once, so repeating one name is allowed and merely replaces the value,
  // while a second name leaves two entries for checkOneFormEach to find.
  if (std::find(used.begin(), used.end(), usedName) == used.end()) used.push_back(usedName);
}

void Values::setDefault(int index, std::string value) {
  values_[static_cast<size_t>(index)] = std::move(value);
}

std::vector<std::string> Values::namesUsed(int index) const {
  size_t i = static_cast<size_t>(index);
  const Flag& flag = flags_[i];
  std::vector<std::string> names{flag.name};
  names.insert(names.end(), flag.aliases.begin(), flag.aliases.end());
  std::vector<std::string> out;
  for (const std::string& name : names) {
    if (std::find(used_[i].begin(), used_[i].end(), name) != used_[i].end()) out.push_back(name);
  }
  return out;
}

namespace {

// Reads options from args[*next] on; leaves *next at the first positional
// argument. Returns the usage error, if any.
support::Error readOptions(Values& values, const std::vector<std::string>& args, size_t* next) {
  size_t& i = *next;
  while (i < args.size()) {
    const std::string& arg = args[i];
    // An empty argument is positional, like a lone dash. Stopping here leaves the `-x` of `run -x`
    // unread for the command's own level.
    if (arg.size() < 2 || arg[0] != '-') return support::Error();
    size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) {
        ++i;  // "--" ends the options and is dropped
        return support::Error();
      }
    }
    std::string name = arg.substr(dashes);
    // `name` has at least one character here, since `-` and `--` were dealt with above. This
    // refuses `---x` and `--=x`.
    if (name[0] == '-' || name[0] == '=') return support::Error::New("bad flag syntax: " + arg);
    // Steps past the option first, so that args[i] below is the argument after it.
    ++i;

    std::optional<std::string> value;
    // Splits at the first `=` only: `--a=b=c` gives the name `a` and the value `b=c`. `--a=` gives
    // an empty value, which is not the same as no value and does not take the next argument.
    if (size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    int index = values.indexOf(name);
    if (index < 0) return support::Error::New("flag provided but not defined: -" + name);

    const Flag& flag = values.flags()[static_cast<size_t>(index)];
    if (flag.kind == Kind::Bool) {
      // In `-x false` the word `false` is left as a positional argument and ends the options.
      // Values are stored in one spelling, so `-x=T` is kept as `true`.
      if (!value) {
        value = "true";
      } else if (std::optional<bool> parsed = ParseBool(*value)) {
        value = *parsed ? "true" : "false";
      } else {
        return support::Error::New(
            support::Sprintf("invalid boolean value %s for -%s: parse error", support::Quote(*value).c_str(), name.c_str()));
      }
    } else if (!value) {
      // The next argument is the value, whatever it looks like.
      if (i == args.size()) return support::Error::New("flag needs an argument: -" + name);
      value = args[i++];
    }
    // Only tests that the text parses. The text itself is stored, so reading the duration later
    // means parsing it again.
    if (flag.kind == Kind::Duration && !ParseDuration(*value)) {
      return support::Error::New(support::Sprintf("invalid value %s for flag -%s: parse error",
                                                  support::Quote(*value).c_str(), name.c_str()));
    }
    if (flag.check) {
      if (support::Error refused = flag.check(*value); !refused.ok()) {
        return support::Error::Wrap(
            support::Sprintf("invalid value %s for flag -%s: ", support::Quote(*value).c_str(), name.c_str()),
            refused);
      }
    }
    // Reached only after the tests above, so a refused value is not stored.
    values.set(index, name, std::move(*value));
  }
  return support::Error();
}

// An option given under two of its names is refused, whichever came first.
support::Error checkOneFormEach(const Values& values) {
  for (size_t i = 0; i < values.flags().size(); ++i) {
    std::vector<std::string> used = values.namesUsed(static_cast<int>(i));
    if (used.size() >= 2) {
      // namesUsed follows the option's own order of names, so `-h --help` and `--help -h` both end
      // in `h help`.
      return support::Error::New("Cannot use two forms of the same flag: " + used[1] + " " + used[0]);
    }
  }
  return support::Error();
}

// A variable that exists counts, even with an empty value.
support::Error applyEnvironment(Values& values) {
  for (size_t i = 0; i < values.flags().size(); ++i) {
    const Flag& flag = values.flags()[i];
    // Options given on the command line are skipped before their variable is looked up, so an
    // unreadable variable causes no error for them.
    if (flag.envVar.empty() || values.IsSet(flag.name)) continue;
    const char* set = std::getenv(flag.envVar.c_str());
    if (set == nullptr) continue;
    std::string value = set;
    if (flag.envValue) {
      std::optional<std::string> read = flag.envValue(value);
      if (!read) continue;
      value = std::move(*read);
    }
    if (flag.kind == Kind::Bool) {
      // ParseBool does not read an empty text, so an empty variable is a usage error for a boolean
      // unless `envValue` turned it into a readable word.
      std::optional<bool> parsed = ParseBool(value);
      if (!parsed) {
        return support::Error::New(support::Sprintf("invalid boolean value %s in $%s for -%s: parse error", support::Quote(value).c_str(),
                                  flag.envVar.c_str(), flag.name.c_str()));
      }
      value = *parsed ? "true" : "false";
    }
    values.setDefault(static_cast<int>(i), std::move(value));
  }
  return support::Error();
}

}  // namespace

ParsedLevel ParseLevel(std::vector<Flag> flags, const std::vector<std::string>& args) {
  ParsedLevel level{Values(std::move(flags)), {}, support::Error()};
  size_t next = 0;
  // Each step runs only if the one before succeeded, so the first error found is the one reported.
  level.usageError = readOptions(level.values, args, &next);
  if (level.usageError.ok()) level.usageError = checkOneFormEach(level.values);
  if (level.usageError.ok()) level.usageError = applyEnvironment(level.values);
  // For `-x run -y` with a boolean `x`, `next` is 1 and the list becomes `run -y`. When options
  // use up all arguments, `next` equals args.size() and the list is empty, as it also stays after
  // an error.
  if (level.usageError.ok()) level.positional.assign(args.begin() + static_cast<long>(next), args.end());
  return level;
}

}  // namespace flags
