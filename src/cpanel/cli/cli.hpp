// src/cpanel/cli/ owns the bridge to WHM's tool: its calls (this file) and
// the result envelope it prints (envelope.hpp). It uses process/, json/,
// secret/ and support/.
//
// The bridge to cPanel & WHM: runs the panel's tool `whmapi1` (found through
// PATH) once per call, asking for JSON output, and turns the result envelope
// it prints into a plain value or an error.
//
// Nothing is printed or logged; the tool's standard error is dropped. Error
// texts name the step in front of a failure to run the tool (the cause stays
// reachable) or of the failure message of an envelope whose result is 0.
// Output that does not decode is a decoding error of the envelope, with no
// step in front. No error text ever
// holds the token. The two token operations start the tool in a process
// group of its own, out of reach of the terminal's interrupt key.
#pragma once

#include <string>
#include <vector>

#include "secret/string.hpp"
#include "support/context.hpp"
#include "support/error.hpp"

namespace cli {

// A WHM API token as api_token_create reports it: "token" read from a plain
// JSON string into secret text, "name" as it stands. Either may be empty.
struct ApiToken {
  secret::String Token;
  std::string Name;
};

// The server's host name (`whmapi1 --output jsonpretty gethostname`), as WHM
// gives it, possibly empty.
support::Result<std::string> GetHostname(const support::Context& ctx);

// The two token operations take, besides `ctx`, an `interrupt`: once it has
// ended, the tool's own end is the call's end, and output that a process it
// left running still holds back is not waited for. (`ctx` ending kills the
// tool; `interrupt` lets it finish.)

// Creates the token `name` with one "acl=<entry>" argument per scope entry,
// in order, duplicates and empty entries included.
support::Result<ApiToken> CreateApiToken(const support::Context& ctx, const std::string& name,
                                         const std::vector<std::string>& scope,
                                         const support::Context& interrupt = support::Context::Background());

// Revokes the token `name`.
support::Error RevokeApiToken(const support::Context& ctx, const std::string& name,
                              const support::Context& interrupt = support::Context::Background());

}  // namespace cli
