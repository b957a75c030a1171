#include "tavrell/apiclient/redaction.hpp"

#include <algorithm>

#include "secret/wiped_string.hpp"
#include "tavrell/apiclient/errors.hpp"
#include "tavrell/apiclient/json.hpp"
#include "url/percent_encoding.hpp"

namespace apiclient {

namespace {

// A JSON string literal without its quotes.
secret::WipedString unquoted(const secret::WipedString& literal) {
  return secret::WipedString(literal.view().substr(1, literal.size() - 2));
}

secret::WipedString escapedSlashes(const secret::WipedString& json) {
  secret::WipedString out;
  for (char c : json.view()) {
    if (c == '/') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

void Redactor::add(const secret::String& secret) {
  const std::string& text = secret.Reveal();
  if (text.empty()) return;
  Json literal(text);
  secret::WipedString plainJson = unquoted(writeJson(literal, Markup::kPlain));
  secret::WipedString queryForm;
  url::percent::AppendEscaped(text, url::percent::Component::kQueryComponent, queryForm);
  secret::String forms[] = {secret, secret::String(std::move(queryForm)),
                            secret::String(unquoted(writeJson(literal))), secret::String(escapedSlashes(plainJson)),
                            secret::String(std::move(plainJson))};
  for (secret::String& form : forms) {
    bool known = std::any_of(forms_.begin(), forms_.end(), [&form](const secret::String& have) { return have == form; });
    if (!known) forms_.push_back(std::move(form));
  }
  std::stable_sort(forms_.begin(), forms_.end(), [](const secret::String& a, const secret::String& b) {
    return a.Reveal().size() > b.Reveal().size();
  });
}

std::string Redactor::apply(std::string_view text) const {
  std::string out(text);
  for (const secret::String& form : forms_) replaceAll(out, form.Reveal(), secret::kRedacted);
  return out;
}

std::string Redactor::applyCut(std::string_view text) const {
  std::string out = apply(text);
  // The longest end of `out` that is the start of some form.
  std::size_t longest = 0;
  for (const secret::String& form : forms_) {
    const std::string& f = form.Reveal();
    for (std::size_t n = std::min(f.size() - 1, out.size()); n > longest; --n) {
      if (out.compare(out.size() - n, n, f, 0, n) == 0) {
        longest = n;
        break;
      }
    }
  }
  if (longest > 0) out.replace(out.size() - longest, longest, secret::kRedacted);
  return out;
}

support::Error Redactor::apply(const support::Error& err) const {
  if (err.ok() || forms_.empty()) return err;
  if (const HTTPError* refusal = err.as<HTTPError>()) {
    std::string message = refusal->MessageCut ? applyCut(refusal->Message) : apply(refusal->Message);
    std::string path = apply(refusal->Path);
    if (message == refusal->Message && path == refusal->Path) return err;
    return MakeHTTPError(std::move(message), refusal->StatusCode, refusal->Method, std::move(path),
                         refusal->MessageCut);
  }
  std::string text = err.message();
  std::string shown = apply(text);
  if (shown == text) return err;
  return support::Error::New(std::move(shown));
}

}  // namespace apiclient
