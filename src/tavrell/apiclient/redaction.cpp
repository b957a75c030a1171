/*
 * Finds secrets in a text by trying each one's spellings at every position, collects the matches
 * as spans, and writes the text out once with each span replaced. Errors take the same path: an
 * HTTPError is rebuilt field by field, another error is replaced only if its text changes.
 */
#include "tavrell/apiclient/redaction.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "tavrell/apiclient/errors.hpp"
#include "tavrell/apiclient/spelling.hpp"

namespace apiclient {

namespace {

// Spans of a text to replace, in order; one that overlaps the last joins it.
class Spans {
 public:
  void add(std::size_t from, std::size_t to) {
    // Callers pass ascending starts, so only the last span can overlap: 2..6 then 4..9 gives 2..9,
    // while 9..12 stays separate.
    if (!spans_.empty() && from < spans_.back().second) {
      spans_.back().second = std::max(spans_.back().second, to);
    } else {
      spans_.emplace_back(from, to);
    }
  }

  std::string replaced(std::string_view text) const {
    std::string out;
    std::size_t done = 0;
    for (const auto& [from, to] : spans_) {
      // Spans are ordered and disjoint, so from - done cannot wrap below zero.
      out.append(text.substr(done, from - done));
      out.append(secret::kRedacted);
      done = to;
    }
    out.append(text.substr(done));
    return out;
  }

 private:
  std::vector<std::pair<std::size_t, std::size_t>> spans_;
};

}  // namespace

void Redactor::add(const secret::String& secret) {
  if (secret.empty()) return;
  if (std::find(secrets_.begin(), secrets_.end(), secret) == secrets_.end()) secrets_.push_back(secret);
}

std::string Redactor::redact(std::string_view text, bool cut) const {
  std::vector<Spelling> spellings;
  for (const secret::String& s : secrets_) spellings.emplace_back(s.Reveal());
  Spans spans;
  for (std::size_t at = 0; at < text.size(); ++at) {
    for (const Spelling& spelling : spellings) {
      if (!spelling.mayStartWith(text[at])) continue;
      Spelling::Match match = spelling.at(text, at);
      // The scan moves on by one byte even after a match, so a secret starting inside another
      // still extends the span.
      if (match.end != std::string_view::npos) spans.add(at, match.end);
      // What follows was never read: from here on, the text may be a
      // secret's start.
      if (cut && match.reachesEnd) {
        spans.add(at, text.size());
        return spans.replaced(text);
      }
    }
  }
  return spans.replaced(text);
}

std::string Redactor::apply(std::string_view text) const { return redact(text, false); }

std::string Redactor::applyCut(std::string_view text) const { return redact(text, true); }

support::Error Redactor::apply(const support::Error& err) const {
  if (err.ok() || secrets_.empty()) return err;
  if (const HTTPError* refusal = err.as<HTTPError>()) {
    // A cut body may end partway through a secret, which plain apply would leave showing.
    std::string message = refusal->MessageCut ? applyCut(refusal->Message) : apply(refusal->Message);
    auto secrets = std::make_shared<Redactor>(*this);
    if (refusal->Secrets) {
      // Secrets the error already carried are merged in, so a second pass does not lose them for
      // Redacted.
      for (const secret::String& s : refusal->Secrets->secrets_) secrets->add(s);
    }
    return MakeHTTPError(std::move(message), refusal->StatusCode, refusal->Method, apply(refusal->Path),
                         refusal->MessageCut, std::move(secrets));
  }
  std::string text = err.message();
  std::string shown = apply(text);
  // Unchanged text returns the original error, which keeps its causes.
  if (shown == text) return err;
  return support::Error::New(std::move(shown));
}

}  // namespace apiclient
