/*
 * Converts between a raw query string and a map from names to lists of values. Parsing splits
 * first and decodes afterwards, so an escaped "%26" or "%3D" stays inside its name or value;
 * encoding escapes both sides through queryEscape before joining them.
 */
#include "url/percent_encoding.hpp"
#include "url/url.hpp"

namespace url {

Query parseQuery(std::string_view raw) {
  Query query;
  while (!raw.empty()) {
    size_t amp = raw.find('&');
    std::string_view piece = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
    // A ";" is a separator to some servers and part of a value to others;
    // a piece read two ways is not read at all.
    if (piece.empty() || piece.find(';') != std::string_view::npos) continue;
    // Only the first "=" splits: "a=b=c" gives a the value "b=c", while "a" alone gets an empty
    // value.
    size_t eq = piece.find('=');
    std::string_view name = piece.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    percent::Decoded decodedName = percent::Unescape(name, percent::Component::kQueryComponent);
    percent::Decoded decodedValue = percent::Unescape(value, percent::Component::kQueryComponent);
    if (!decodedName.ok() || !decodedValue.ok()) continue;
    query[decodedName.text].push_back(std::move(decodedValue.text));
  }
  return query;
}

std::string encodeQuery(const Query& query) {
  std::string out;
  for (const auto& [name, values] : query) {
    std::string escapedName = queryEscape(name);
    for (const std::string& value : values) {
      // Each pair writes at least "=", so an empty `out` can only mean the first pair; a name
      // without values leaves no trace.
      if (!out.empty()) out += '&';
      out += escapedName;
      out += '=';
      out += queryEscape(value);
    }
  }
  return out;
}

std::string queryEscape(std::string_view text) {
  return percent::Escape(text, percent::Component::kQueryComponent);
}

}  // namespace url
