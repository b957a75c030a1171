// One CGI request as WHM hands it to the page (RFC 3875): what the
// environment says, and the body read from standard input.
#pragma once

#include <optional>
#include <string>

#include "secret/wiped_string.hpp"
#include "support/context.hpp"
#include "support/error.hpp"

namespace whm {

// The largest body the page reads: its forms are a few short fields.
inline constexpr size_t kMaxBodyBytes = 64 * 1024;

struct Request {
  std::string method;         // REQUEST_METHOD
  std::string query;          // QUERY_STRING
  std::string contentType;    // CONTENT_TYPE
  std::string contentLength;  // CONTENT_LENGTH, as given
  std::string host;           // HTTP_HOST
  std::optional<std::string> origin;   // HTTP_ORIGIN
  std::optional<std::string> referer;  // HTTP_REFERER
  bool https = false;                  // HTTPS=on
  std::string securityToken;           // cp_security_token, "/cpsess" and ten digits
  std::string user;                    // REMOTE_USER
};

// The request the environment describes; a variable that is not set reads
// as empty (or none).
Request RequestFromEnvironment();

// Whether `token` is a WHM session's security token: "/cpsess" and ten
// digits, nothing else. The page builds its addresses from it.
bool ValidSecurityToken(const std::string& token);

// Whether CONTENT_TYPE names a form body (the type, in any letter case,
// with or without parameters such as a charset).
bool FormContentType(const std::string& contentType);

// Reads exactly `contentLength` bytes (a decimal number no greater than
// kMaxBodyBytes) from `fd` into wiped memory, waiting no longer than `ctx`
// allows. The errors say what was wrong with the body, never what it holds.
support::Result<secret::WipedString> ReadBody(const support::Context& ctx, int fd, const std::string& contentLength);

}  // namespace whm
