// src/url/ owns URLs: parsing, resolution and the text and display forms
// (url.hpp), percent-encoding (percent_encoding.hpp) and form-encoded
// queries (query.cpp). It uses secret/ (a query may hold a secret) and
// support/.
//
// URL references (RFC 3986): lenient parsing, resolution, text forms, and
// form-encoded queries.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "secret/wiped_string.hpp"
#include "support/error.hpp"

namespace url {

// A parsed URL reference. Absolute URLs and relative references alike; an
// empty text parses to the empty reference.
struct Url {
  std::string scheme;     // lower case, without ":"; empty for a relative reference
  std::string userinfo;   // decoded user information, without "@"
  bool hasUserinfo = false;
  std::string host;       // "name", "name:port", "[v6]" or "[v6]:port", decoded
  bool hasAuthority = false;  // "//" was present; written also when host or userinfo is set
  std::string path;       // decoded path
  std::string rawPath;    // the path as written, kept when it is a valid escaping of `path`
  // The query as written, without "?". It may carry a secret (the
  // challenge as a "code" value), so it lives in wiped memory.
  secret::WipedString rawQuery;
  bool forceQuery = false;  // a "?" with nothing after it
  std::string fragment;   // decoded fragment, without "#"
  std::string rawFragment;  // the fragment as written, kept like rawPath

  // Parses a reference. Fails on control characters, a bad percent escape,
  // a bad port, a colon in the first path segment of a reference without
  // scheme, and malformed brackets; the message names the text and the fault:
  // `parse "<text>": <reason>`, the text with its "code" values redacted.
  static support::Result<Url> parse(std::string_view text);

  // Resolves `ref` against this URL as a base (RFC 3986 section 5.2, with
  // dot-segment removal).
  Url resolve(const Url& ref) const;

  // The text form. Path bytes other than letters, digits and
  // "-_.~$&+,/:;=@" are written as %XX (upper-case hex) unless the path as
  // written is kept; so are characters that may not stand in a host
  // (brackets stand only around an IP literal). The query is written as it
  // is held.
  std::string text() const;
  // The same in wiped memory: for the URL a request goes to, whose query
  // may carry a secret.
  secret::WipedString wipedText() const;
  // The text form with the value of every "code" query parameter shown, in
  // its place, as "*** REDACTED ***" (pieces split at "&" and at ";"; the
  // name compared after form-decoding). For every message that shows a URL.
  std::string display() const;

  std::string hostname() const;  // host without port and brackets
  std::string port() const;      // port digits, or empty
  std::string escapedPath() const;
  // The form-decoded query (parseQuery of rawQuery).
  std::map<std::string, std::vector<std::string>> query() const;

  bool operator==(const Url&) const = default;
};

// A form-encoded query: names in ascending byte order, each with its values
// in the order they came.
using Query = std::map<std::string, std::vector<std::string>>;

// Splits at "&", skips empty pieces and pieces holding ";", splits each at
// its first "=", decodes both sides as form values ("+" is a space) and
// drops a piece that does not decode.
Query parseQuery(std::string_view raw);
// name=value pairs joined by "&", names in ascending byte order, both sides
// form-encoded with queryEscape.
std::string encodeQuery(const Query& query);
// Letters, digits and "-_.~" stay, a space becomes "+", every other byte
// becomes %XX with upper-case hex digits.
std::string queryEscape(std::string_view text);

}  // namespace url
