// The secrets of a call, kept out of every text the client shows.
//
// A platform may echo what it was sent: the bearer token from the header,
// the challenge from the query, the delivered key from the body. Whatever
// came from it (a refusal's body, a callback address, a Location, a
// failure's cause, and what is decoded from these) reaches the user only
// through apply(), which shows each occurrence of a secret as
// "*** REDACTED ***" and leaves the rest as it is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "secret/string.hpp"
#include "support/error.hpp"

namespace apiclient {

class Redactor {
 public:
  // Adds `secret`, found in a text in every form it may come back in (as it
  // is, percent-encoded, JSON-escaped, any mix of these: spelling.hpp). An
  // empty secret adds nothing.
  void add(const secret::String& secret);

  // `text` with each occurrence of a secret replaced; occurrences that
  // overlap go as one.
  std::string apply(std::string_view text) const;
  // The same for a text cut short: an end that begins a secret is replaced
  // too, since the rest of the secret was never read.
  std::string applyCut(std::string_view text) const;
  // The same for an error. An HTTPError keeps its kind and its fields, each
  // redacted, and carries these secrets for the texts decoded from it; any
  // other error whose text holds a secret becomes a plain error of the
  // redacted text, since its causes still hold it.
  support::Error apply(const support::Error& err) const;

 private:
  std::string redact(std::string_view text, bool cut) const;

  std::vector<secret::String> secrets_;
};

}  // namespace apiclient
