// JSON as the platform client writes and reads it.
//
// Writing: compact, members in the order the value holds them, "<", ">" and
// "&" inside strings as \u003c, \u003e and \u0026, bad UTF-8 replaced.
// Reading goes through support/json_reader.hpp: a JsonReader fills a target
// of the caller's from the answer's first JSON value.
#pragma once

#include <map>
#include <string>

#include "support/error.hpp"
#include "support/json_reader.hpp"

namespace apiclient {

// Keeps members in insertion order, so a record writes its members in its
// declared order.
using Json = support::json::Value;

std::string writeJson(const Json& value);
// A table keyed by text: its entries in ascending byte order of the keys.
Json tableJson(const std::map<std::string, Json>& table);

// Fills a target of the caller's from one JSON value.
using JsonReader = support::json::Handler;

}  // namespace apiclient
