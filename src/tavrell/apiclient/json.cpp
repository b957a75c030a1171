#include "tavrell/apiclient/json.hpp"

namespace apiclient {

secret::WipedString writeJson(const Json& value) {
  // The tree's own string type: whatever the writer outgrows is wiped.
  Json::string_t text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  // Compact JSON has "<", ">" and "&" only inside strings.
  secret::WipedString out;
  for (char c : text) {
    switch (c) {
      case '<': out.append("\\u003c"); break;
      case '>': out.append("\\u003e"); break;
      case '&': out.append("\\u0026"); break;
      default: out.push_back(c);
    }
  }
  return out;
}

Json tableJson(const std::map<std::string, Json>& table) {
  Json out = Json::object();
  for (const auto& [key, value] : table) out[Json::string_t(std::string_view(key))] = value;
  return out;
}

}  // namespace apiclient
