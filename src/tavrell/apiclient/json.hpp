// JSON as the platform client writes and reads it.
//
// Writing: compact, members in the order the value holds them, "<", ">" and
// "&" inside strings as \u003c, \u003e and \u0026, bad UTF-8 replaced.
// Values are built in the wiping tree and written into wiped memory, since
// the key delivery carries a token. Reading goes through
// json/reader.hpp: a JsonReader fills a target of the caller's from
// the answer's first JSON value.
#pragma once

#include <map>
#include <string>

#include "json/reader.hpp"
#include "secret/wiped_string.hpp"
#include "support/error.hpp"

namespace apiclient {

// Keeps members in insertion order, so a record writes its members in its
// declared order; every block of it is wiped before it is freed.
using Json = json::WipedValue;

secret::WipedString writeJson(const Json& value);
// A table keyed by text: its entries in ascending byte order of the keys.
Json tableJson(const std::map<std::string, Json>& table);

// Fills a target of the caller's from one JSON value.
using JsonReader = json::Handler;

}  // namespace apiclient
