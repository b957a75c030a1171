#include "tavrell/apiclient/json.hpp"

namespace apiclient {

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

}  // namespace apiclient
