// src/cpanel/cli/ owns the bridge to WHM's tool: its calls (this file) and
// the result envelope it prints (envelope.hpp). It uses process/, json/,
// logging/ (the debug sink a call is given), secret/ and support/.
//
// The bridge to cPanel & WHM: runs the panel's tool `whmapi1` (found through
// PATH, else at cPanel's own place) once per call, asking for JSON output,
// and turns the result envelope it prints into a plain value or an error.
// Each run gives one debug line to the call's `debug` sink, when it has one
// (the function, how it ended, how long it took).
//
// Nothing is printed or logged otherwise; the tool's standard error is
// dropped. Error
// texts name the step in front of a failure to run the tool (the cause stays
// reachable) or of the failure message of an envelope whose result is 0.
// Output that does not decode is a decoding error of the envelope, with no
// step in front. No error text ever
// holds the token. The two token operations start the tool in a process
// group of its own, out of reach of the terminal's interrupt key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "logging/debug_line.hpp"
#include "secret/string.hpp"
#include "support/context.hpp"
#include "support/error.hpp"

namespace cli {

// A WHM API token as api_token_create reports it: "token" read from a plain
// JSON string into secret text, "name" as it stands. Either may be empty.
// "create_time" tells this token from a later one of the same name; an
// answer without it, or with one that is no whole number, leaves it none.
struct ApiToken {
  secret::String Token;
  std::string Name;
  std::optional<int64_t> CreateTime;  // Unix seconds
};

// Where cPanel installs the tool. cPanel's instructions for CloudLinux run
// it by this path: PATH may not lead to it there.
inline constexpr const char* kCpanelWhmapi1 = "/usr/local/cpanel/bin/whmapi1";

struct Whmapi1Location {
  std::string path;
  bool inPath = false;  // found through PATH, not at kCpanelWhmapi1
};

// The tool through PATH; when PATH finds nothing at all, kCpanelWhmapi1 if it
// may be executed. A match through a relative PATH entry is refused, not
// passed over. The error is PATH's.
support::Result<Whmapi1Location> FindWhmapi1();

// A WHM API token as api_token_list describes it; the token text is never
// listed.
struct TokenInfo {
  std::string Name;
  int64_t CreateTime = 0;            // Unix seconds
  std::optional<int64_t> ExpiresAt;  // Unix seconds; none when it never expires
  std::vector<std::string> Acls;     // the rights it grants, in the answer's order
};

// The server's API tokens (`whmapi1 --output jsonpretty api_token_list`), in
// the answer's order. `acls` is read as a list of names or as an object of
// name to 0 or 1 (the names with 1); an `expires_at` of 0 or null means
// none.
support::Result<std::vector<TokenInfo>> ListApiTokens(const support::Context& ctx,
                                                      const logging::DebugLine& debug = {});

// The server's host name (`whmapi1 --output jsonpretty gethostname`), as WHM
// gives it, possibly empty.
support::Result<std::string> GetHostname(const support::Context& ctx, const logging::DebugLine& debug = {});

// The two token operations take, besides `ctx`, an `interrupt`: once it has
// ended, the tool's own end is the call's end, and output that a process it
// left running still holds back is not waited for. (`ctx` ending kills the
// tool; `interrupt` lets it finish.)

// Creates the token `name` with one "acl=<entry>" argument per scope entry,
// in order, duplicates and empty entries included.
support::Result<ApiToken> CreateApiToken(const support::Context& ctx, const std::string& name,
                                         const std::vector<std::string>& scope,
                                         const support::Context& interrupt = support::Context::Background(),
                                         const logging::DebugLine& debug = {});

// Revokes the token `name`.
support::Error RevokeApiToken(const support::Context& ctx, const std::string& name,
                              const support::Context& interrupt = support::Context::Background(),
                              const logging::DebugLine& debug = {});

}  // namespace cli
