/*
 * Builds the message of a refused request and hides the call's secrets in text decoded from its
 * fields.
 */
#include "tavrell/apiclient/errors.hpp"

#include "https/response_body.hpp"
#include "tavrell/apiclient/redaction.hpp"

namespace apiclient {

std::string HTTPError::text() const {
  std::string out = "Tavrell API request failed: [" + Method + " " + Path + "] => " + std::to_string(StatusCode);
  if (!Message.empty()) out += ": " + Message;
  if (MessageCut) {
    // Shifting by 20 turns bytes into whole MiB, rounding down.
    out += " ... (the rest of the answer, after its first " + std::to_string(https::kMaxKeptBody >> 20) +
           " MiB, was left out)";
  }
  return out;
}

std::string HTTPError::Redacted(std::string_view decoded) const {
  return Secrets ? Secrets->apply(decoded) : std::string(decoded);
}

}  // namespace apiclient
