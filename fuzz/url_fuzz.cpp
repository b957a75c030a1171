// URL parsing, resolution, the text forms and the form-encoded query, fed
// with outside text: a callback address from the platform, a base address
// from the command line, and a server GUID that becomes a path.
//
// Input: up to three NUL-separated pieces: a base URL, a reference (also used
// as a bare path, the way a request path is resolved), and a challenge.
//
// Besides "no crash", checks that
//   - a form-encoded query decodes back to the very same query, and
//   - a challenge added as a "code" value never shows in the display form.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.hpp"
#include "url/url.hpp"

namespace {

// A challenge that cannot come from the input (checked) so its appearance
// in a display text can only be a leak.
constexpr std::string_view kMarker = "ZqChallengeMarker7";

void exercise(const url::Url& u) {
  (void)u.text();
  (void)u.display();
  (void)u.hostname();
  (void)u.port();
  (void)u.escapedPath();
  (void)u.query();
}

// The key delivery's rewrite of the callback query: one more "code" value.
void rewriteQuery(const url::Url& callback, const std::string& challenge, bool markerInInput) {
  url::Query query = url::parseQuery(callback.rawQuery.view());
  std::string before = url::encodeQuery(query);
  fuzz::check(url::parseQuery(before) == query, "encoded query decodes to the same query");

  query["code"].push_back(challenge);
  url::Url rewritten = callback;
  rewritten.rawQuery = secret::WipedString(url::encodeQuery(query));
  rewritten.forceQuery = false;
  fuzz::check(url::parseQuery(rewritten.rawQuery.view()) == query, "rewritten query decodes to the same query");
  (void)rewritten.text();
  std::string shown = rewritten.display();

  if (challenge == kMarker && !markerInInput && before.find(kMarker) == std::string::npos) {
    // Only the query can hold the marker: it is the one thing added.
    size_t q = shown.find('?');
    std::string_view query_part = q == std::string::npos ? std::string_view() : std::string_view(shown).substr(q);
    size_t hash = query_part.find('#');
    if (hash != std::string_view::npos) query_part = query_part.substr(0, hash);
    fuzz::check(query_part.find(kMarker) == std::string_view::npos, "challenge shown in display form");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::bytes(data, size);
  std::vector<std::string> pieces = fuzz::splitAtNul(input);
  const std::string& baseText = pieces[0];
  const std::string refText = pieces.size() > 1 ? pieces[1] : std::string();
  bool markerInInput = input.find(kMarker) != std::string_view::npos;
  const std::string challenge = pieces.size() > 2 ? pieces[2] : std::string(kMarker);

  support::Result<url::Url> base = url::Url::parse(baseText);
  if (base.ok()) {
    exercise(base.value());
    rewriteQuery(base.value(), challenge, markerInInput);
    // Parsing what was written must not crash either.
    support::Result<url::Url> again = url::Url::parse(base.value().text());
    if (again.ok()) exercise(again.value());

    // A request path resolved against the base address.
    url::Url path;
    path.path = refText;
    exercise(base.value().resolve(path));
  }

  support::Result<url::Url> ref = url::Url::parse(refText);
  if (ref.ok()) {
    exercise(ref.value());
    if (base.ok()) exercise(base.value().resolve(ref.value()));
  }

  (void)url::queryEscape(input);
  url::Query query = url::parseQuery(input);
  fuzz::check(url::parseQuery(url::encodeQuery(query)) == query, "query round trip");
  return 0;
}
