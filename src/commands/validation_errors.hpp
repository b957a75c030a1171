// Plain-language guidance for the platform's validation errors.
//
// When the platform refuses the challenge with status 400 and a body of type
// "validation-error", each problem it reports for the server's address is
// turned into a short block of advice lines for the operator. Anything else
// (another status, another body, a body that does not decode cleanly) gives
// no guidance at all.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/error.hpp"
#include "support/writer.hpp"
#include "tavrell/apiclient/errors.hpp"

// Host of the public documentation site of cPanel & WHM, on which both guide
// addresses lie. A build may point it elsewhere.
#ifndef TAVRELL_DOCS_HOST
#define TAVRELL_DOCS_HOST "docs.cpanel.net"
#endif

namespace commands {

inline constexpr std::string_view kDocsHost = TAVRELL_DOCS_HOST;

// One problem the platform found with one field of the request.
struct ValidationError {
  std::string Path;      // the request field concerned; guidance only for "address"
  std::string Category;  // decoded, never used
  std::string Type;      // the problem code
  std::string Message;   // the platform's own wording
  std::optional<std::map<std::string, nlohmann::json>> Params;  // absent when the body has none

  // The parameter `name` as text: a text as it stands (not trimmed), a whole
  // number within the signed 64-bit range as its decimal digits; anything
  // else (absent, fraction, out of range, boolean, null, list, object) gives
  // `defaultValue`.
  std::string GetParam(const std::string& name, const std::string& defaultValue) const;
};

struct ValidationErrorResponse {
  std::string Type;                    // "validation-error" carries guidance
  std::vector<ValidationError> Errors;  // in body order; absent or null: empty
};

// The body's list of problems when `httpErr` has status 400 and its body
// decodes cleanly as a validation-error response; otherwise empty. A body
// with trailing data or a byte order mark, nested deeper than the JSON
// readers' cap, or with any member of the wrong JSON kind (even in one
// entry), counts as not decoding. Member names match exactly or regardless of
// ASCII case; unknown members are ignored; null leaves a member empty. Each
// Message and each parameter that GetParam gives as text come with the
// secrets of the refused call redacted, as decoded (HTTPError::Redacted).
std::vector<ValidationError> parseValidationErrors(const apiclient::HTTPError& httpErr);

// Writes the firewall advice line for `e`, naming its trimmed "publicIps"
// parameter when there is one.
void printConfigureFirewallHelp(support::Writer w, const ValidationError& e);

// Writes the block of guidance lines the platform's refusal gives for an
// address problem of type `code` ("depthZeroSelfSignedCert", ...), without
// parameters: for a problem found on this side before the platform is asked.
void printAddressProblemHelp(support::Writer w, std::string_view code);

// The guide to setting up certificates for cPanel & WHM's services, the
// address the certificate guidance names.
const std::string& sslCertificateGuideUrl();

// Writes the guidance for the first HTTPError along the chain of `err`: one
// block of lines for each problem whose path is "address", in body order.
// Writes nothing when there is no such error or it carries no guidance.
// Each line is written whole on its own; a line that cannot be written is
// lost, and the lines after it are still attempted.
void printValidationErrorsHelp(support::Writer w, const support::Error& err);

}  // namespace commands
