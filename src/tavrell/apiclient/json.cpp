#include "tavrell/apiclient/json.hpp"

#include <sstream>

#include "support/fold.hpp"

namespace apiclient {

namespace {

std::string kindOf(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "object";
    case Json::value_t::array: return "array";
    case Json::value_t::string: return "string";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::discarded: return "nothing";
    default: return "number";
  }
}

// nlohmann's messages start with "[json.exception.parse_error.101] ", and
// a syntax error ends with "; last read: '<the input read so far>'" and what
// was expected. The input read may be a secret (a challenge cut short), and
// the message reaches the fatal line, so everything from there on goes.
std::string describeFault(std::string text) {
  if (!text.empty() && text[0] == '[') {
    size_t end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  size_t quoted = text.find("; last read: ");
  if (quoted != std::string::npos) text.erase(quoted);
  return text;
}

}  // namespace

std::string writeJson(const Json& value) {
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  // Compact JSON has "<", ">" and "&" only inside strings.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default: out += c;
    }
  }
  return out;
}

Json tableJson(const std::map<std::string, Json>& table) {
  Json out = Json::object();
  for (const auto& [key, value] : table) out[key] = value;
  return out;
}

support::Result<Json> readFirstValue(std::string_view text) {
  std::istringstream in{std::string(text)};
  Json value;
  try {
    // Stream input stops after the first complete value.
    in >> value;
  } catch (const std::exception& e) {
    return support::Error::New(describeFault(e.what()));
  }
  return value;
}

support::Error readObject(const Json& value, const std::vector<JsonMember>& members) {
  if (value.is_null()) return {};
  if (!value.is_object()) return support::Error::New("cannot read a JSON " + kindOf(value) + " as an object");
  for (const auto& [name, member] : value.items()) {
    size_t index = support::MatchMember(name, members, [](const JsonMember& m) -> std::string_view { return m.name; });
    if (index == members.size()) continue;
    const JsonMember& target = members[index];
    if (support::Error err = target.read(member); !err.ok()) {
      return support::Error::Wrap("member \"" + target.name + "\": ", err);
    }
  }
  return {};
}

support::Error readString(const Json& value, std::string& out) {
  if (value.is_null()) return {};
  if (!value.is_string()) return support::Error::New("cannot read a JSON " + kindOf(value) + " as a string");
  out = value.get<std::string>();
  return {};
}

support::Error readStringList(const Json& value, std::optional<std::vector<std::string>>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  if (!value.is_array()) return support::Error::New("cannot read a JSON " + kindOf(value) + " as an array");
  std::vector<std::string> list;
  for (const Json& item : value) {
    std::string text;
    if (support::Error err = readString(item, text); !err.ok()) return err;
    list.push_back(std::move(text));
  }
  out = std::move(list);
  return {};
}

}  // namespace apiclient
