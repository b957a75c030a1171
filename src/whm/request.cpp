/*
 * Turns the CGI environment into a Request and reads the form body that goes with it.
 * RequestFromEnvironment copies the values as they stand and refuses nothing; the predicates and
 * ReadBody judge them later, when a caller asks. The length therefore travels as text until
 * ReadBody checks and converts it in one place.
 */
#include "whm/request.hpp"

#include <cstdlib>
#include <string_view>

#include "support/fold.hpp"
#include "support/read_up_to.hpp"
#include "support/space.hpp"

namespace whm {
namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// Keeps an unset variable (none) apart from one set to nothing (an empty string), which variable()
// merges.
std::optional<std::string> optionalVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Empty text is not a number, so a missing CONTENT_LENGTH is refused before std::stoul, which
// throws on it.
bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

Request RequestFromEnvironment() {
  Request request;
  request.method = variable("REQUEST_METHOD");
  request.query = variable("QUERY_STRING");
  request.contentType = variable("CONTENT_TYPE");
  request.contentLength = variable("CONTENT_LENGTH");
  request.host = variable("HTTP_HOST");
  request.origin = optionalVariable("HTTP_ORIGIN");
  request.referer = optionalVariable("HTTP_REFERER");
  request.https = support::EqualFoldAscii(variable("HTTPS"), "on");
  request.securityToken = variable("cp_security_token");
  request.user = variable("REMOTE_USER");
  return request;
}

bool ValidSecurityToken(const std::string& token) {
  constexpr std::string_view kPrefix = "/cpsess";
  // The exact size, 7 + 10 = 17, is tested first, so the substr below leaves ten characters.
  return token.size() == kPrefix.size() + 10 && token.compare(0, kPrefix.size(), kPrefix) == 0 &&
         allDigits(std::string_view(token).substr(kPrefix.size()));
}

bool FormContentType(const std::string& contentType) {
  std::string_view type = contentType;
  // Without a ';' find gives npos and the whole text is kept.
  type = type.substr(0, type.find(';'));
  return support::EqualFoldAscii(support::TrimSpace(type), "application/x-www-form-urlencoded");
}

support::Result<secret::WipedString> ReadBody(const support::Context& ctx, int fd, const std::string& contentLength) {
  // Digits only: no sign, no space, and few enough that the number cannot
  // overflow before it is compared with the bound.
  if (!allDigits(contentLength) || contentLength.size() > 9) {
    return support::Error::New("the request gives no length for its body");
  }
  size_t length = std::stoul(contentLength);
  // "65536" passes and "65537" is refused, before any byte is read.
  if (length > kMaxBodyBytes) {
    return support::Error::New("the request's body is larger than " + std::to_string(kMaxBodyBytes / 1024) + " KiB");
  }
  secret::WipedString body;
  support::Error err = support::ReadUpTo(fd, length, ctx, [&body](std::string_view piece) { body.append(piece); });
  if (!err.ok()) return support::Error::Wrap("read the request's body: ", err);
  // Input that ends early would otherwise be parsed as a whole form.
  if (body.size() != length) return support::Error::New("the request's body is shorter than its length says");
  return body;
}

}  // namespace whm
