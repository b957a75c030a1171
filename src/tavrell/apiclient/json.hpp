// JSON as the platform client writes and reads it.
//
// Writing: compact, members in the order the value holds them, "<", ">" and
// "&" inside strings as \u003c, \u003e and \u0026, bad UTF-8 replaced.
// Reading: one value from the start of a text (what follows it is never
// looked at); object members matched by exact name, else regardless of
// letter case; null leaves a text or record as it was and empties a list.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/error.hpp"

namespace apiclient {

// Keeps members in insertion order, so a record writes its members in its
// declared order.
using Json = nlohmann::ordered_json;

std::string writeJson(const Json& value);
// A table keyed by text: its entries in ascending byte order of the keys.
Json tableJson(const std::map<std::string, Json>& table);

// The first JSON value of `text`; trailing data is ignored.
support::Result<Json> readFirstValue(std::string_view text);

// Fills a target of the caller's from one JSON value.
using JsonReader = std::function<support::Error(const Json&)>;

struct JsonMember {
  std::string name;  // the JSON name
  JsonReader read;
};
// Reads an object into `members`: each JSON member goes to the member of the
// same name, else to one whose name differs only in letter case; others are
// ignored. Null reads nothing; any other kind of value is a failure.
support::Error readObject(const Json& value, const std::vector<JsonMember>& members);
// A string into `out`; null leaves `out` as it was.
support::Error readString(const Json& value, std::string& out);
// An array of strings into `out`; null empties it (no list at all).
support::Error readStringList(const Json& value, std::optional<std::vector<std::string>>& out);

}  // namespace apiclient
