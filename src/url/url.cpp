#include "url/url.hpp"

#include <cctype>

#include "support/format.hpp"
#include "url/percent_encoding.hpp"

namespace url {
namespace {

using percent::Component;

// What a URL shows in place of a "code" query value. The same text as the
// display form of secret text, written here so that this facility stands
// alone.
constexpr std::string_view kRedacted = "*** REDACTED ***";

// `raw` (a query as written) with the value of every piece whose form-decoded
// name is "code" replaced by kRedacted. Pieces are split at ";" as well as
// "&", since some servers take ";" as a separator and would read a code there.
std::string redactQuery(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  size_t start = 0;
  while (start <= raw.size()) {
    size_t end = raw.find_first_of("&;", start);
    if (end == std::string_view::npos) end = raw.size();
    std::string_view piece = raw.substr(start, end - start);
    size_t eq = piece.find('=');
    percent::Decoded name =
        percent::Unescape(piece.substr(0, eq == std::string_view::npos ? piece.size() : eq),
                          Component::kQueryComponent);
    if (eq != std::string_view::npos && name.ok() && name.text == "code") {
      out.append(piece.substr(0, eq + 1));
      out.append(kRedacted);
    } else {
      out.append(piece);
    }
    if (end < raw.size()) out += raw[end];
    start = end + 1;
  }
  return out;
}

// A URL text as written, with its "code" query values redacted, for messages
// about a text that did not parse.
std::string redactUrlText(std::string_view text) {
  size_t hash = text.find('#');
  std::string_view head = text.substr(0, hash);
  size_t question = head.find('?');
  if (question == std::string_view::npos) return std::string(text);
  std::string out(head.substr(0, question + 1));
  out += redactQuery(head.substr(question + 1));
  if (hash != std::string_view::npos) out.append(text.substr(hash));
  return out;
}

support::Error parseError(std::string_view text, const std::string& reason) {
  return support::Error::New("parse " + support::Quote(redactUrlText(text)) + ": " + reason);
}

std::string badEscapeReason(const percent::Decoded& decoded) {
  return "invalid URL escape " + support::Quote(decoded.badEscape);
}

bool hasControlByte(std::string_view text) {
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the scheme at the start of `text` (the index of its ":"), or
// 0 when the text does not start with one.
size_t schemeLength(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (isAlpha(c)) continue;
    if (isDigit(c) || c == '+' || c == '-' || c == '.') {
      if (i == 0) return 0;
      continue;
    }
    return c == ':' ? i : 0;
  }
  return 0;
}

// Empty, or ":" followed by digits only.
bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// Checks and decodes a host as written ("name", "name:port", "[v6]",
// "[v6]:port"); on failure returns the reason.
std::string parseHost(std::string_view host, std::string* out) {
  std::string_view colonPort;
  std::string_view name = host;
  if (!host.empty() && host[0] == '[') {
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) return "missing ']' in host";
    colonPort = host.substr(close + 1);
    name = host.substr(1, close - 1);
  } else {
    size_t colon = host.rfind(':');
    if (colon != std::string_view::npos) colonPort = host.substr(colon);
  }
  if (!validOptionalPort(colonPort)) return "invalid port " + support::Quote(colonPort) + " after host";
  for (char ch : name) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80 && c != '%' && !percent::Unreserved(c, Component::kHost)) {
      return "invalid character " + support::Quote(std::string_view(&ch, 1)) + " in host name";
    }
  }
  percent::Decoded decoded = percent::Unescape(host, Component::kHost);
  if (!decoded.ok()) return badEscapeReason(decoded);
  *out = std::move(decoded.text);
  return "";
}

// The written form of a decoded host. Brackets stand only around an IP
// literal at the start, followed by nothing or a port; anywhere else they are
// escaped like every other character that may not stand in a host.
std::string escapeHost(std::string_view host) {
  if (host.starts_with("[")) {
    size_t close = host.rfind(']');
    if (close != std::string_view::npos && validOptionalPort(host.substr(close + 1))) {
      return "[" + percent::Escape(host.substr(1, close - 1), Component::kHost) + "]" +
             std::string(host.substr(close + 1));
    }
  }
  return percent::Escape(host, Component::kHost);
}

// Checks and decodes user information as written; on failure returns the
// reason.
std::string parseUserinfo(std::string_view userinfo, std::string* out) {
  for (char ch : userinfo) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c != '%' && c != '@' && !percent::Unreserved(c, Component::kUserinfo)) {
      return "invalid userinfo";
    }
  }
  percent::Decoded decoded = percent::Unescape(userinfo, Component::kUserinfo);
  if (!decoded.ok()) return badEscapeReason(decoded);
  *out = std::move(decoded.text);
  return "";
}

// The written form of a decoded component: `raw` when it is a valid
// encoding of `decoded`, else the default escaping.
std::string escapedForm(const std::string& decoded, const std::string& raw, Component component) {
  if (!raw.empty() && percent::ValidEncoded(raw, component)) {
    percent::Decoded check = percent::Unescape(raw, component);
    if (check.ok() && check.text == decoded) return raw;
  }
  return percent::Escape(decoded, component);
}

// Sets a decoded component from its written form, keeping the written form
// only when it differs from the default escaping. Returns false on a bad
// escape, leaving the fields untouched.
bool setComponent(std::string_view written, Component component, std::string* decoded,
                  std::string* raw, std::string* badEscape) {
  percent::Decoded d = percent::Unescape(written, component);
  if (!d.ok()) {
    if (badEscape != nullptr) *badEscape = badEscapeReason(d);
    return false;
  }
  *raw = percent::Escape(d.text, component) == written ? "" : std::string(written);
  *decoded = std::move(d.text);
  return true;
}

bool definedAuthority(const Url& u) { return u.hasAuthority || u.hasUserinfo || !u.host.empty(); }
bool definedQuery(const Url& u) { return u.forceQuery || !u.rawQuery.empty(); }

// Removes "." and ".." segments (RFC 3986 section 5.2.4).
std::string removeDotSegments(std::string_view path) {
  std::string in(path);
  std::string out;
  auto dropLastSegment = [&out] {
    size_t slash = out.rfind('/');
    out.erase(slash == std::string::npos ? 0 : slash);
  };
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.erase(0, 3);
    } else if (in.starts_with("./")) {
      in.erase(0, 2);
    } else if (in.starts_with("/./")) {
      in.erase(0, 2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../")) {
      in.erase(0, 3);
      dropLastSegment();
    } else if (in == "/..") {
      in = "/";
      dropLastSegment();
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      size_t next = in.find('/', in[0] == '/' ? 1 : 0);
      if (next == std::string::npos) next = in.size();
      out.append(in, 0, next);
      in.erase(0, next);
    }
  }
  return out;
}

// Splits "name:port" or "[v6]:port" into the name without brackets and the
// port digits.
std::pair<std::string_view, std::string_view> splitHostPort(std::string_view host) {
  std::string_view name = host;
  std::string_view port;
  size_t colon = host.rfind(':');
  if (colon != std::string_view::npos && validOptionalPort(host.substr(colon))) {
    name = host.substr(0, colon);
    port = host.substr(colon + 1);
  }
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  return {name, port};
}

}  // namespace

support::Result<Url> Url::parse(std::string_view text) {
  if (hasControlByte(text)) return parseError(text, "invalid control character in URL");
  Url u;
  std::string reason;
  std::string_view rest = text;

  size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    if (!setComponent(rest.substr(hash + 1), Component::kFragment, &u.fragment, &u.rawFragment,
                      &reason)) {
      return parseError(text, reason);
    }
    rest = rest.substr(0, hash);
  }

  size_t schemeEnd = schemeLength(rest);
  if (schemeEnd > 0) {
    u.scheme = std::string(rest.substr(0, schemeEnd));
    for (char& c : u.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    rest = rest.substr(schemeEnd + 1);
  }

  size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    u.rawQuery = secret::WipedString(rest.substr(question + 1));
    u.forceQuery = u.rawQuery.empty();
    rest = rest.substr(0, question);
  }

  if (rest.starts_with("//")) {
    rest = rest.substr(2);
    size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    u.hasAuthority = true;
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      reason = parseUserinfo(authority.substr(0, at), &u.userinfo);
      if (!reason.empty()) return parseError(text, reason);
      u.hasUserinfo = true;
      authority = authority.substr(at + 1);
    }
    reason = parseHost(authority, &u.host);
    if (!reason.empty()) return parseError(text, reason);
  } else if (u.scheme.empty()) {
    // Without a scheme, a colon in the first segment would read back as one
    // ("1a:b", ":foo").
    std::string_view segment = rest.substr(0, rest.find('/'));
    if (segment.find(':') != std::string_view::npos) {
      return parseError(text, "first path segment in URL cannot contain colon");
    }
  }

  if (!setComponent(rest, Component::kPath, &u.path, &u.rawPath, &reason)) {
    return parseError(text, reason);
  }
  return u;
}

Url Url::resolve(const Url& ref) const {
  Url t = ref;
  if (!ref.scheme.empty() || definedAuthority(ref)) {
    if (ref.scheme.empty()) t.scheme = scheme;
    setComponent(removeDotSegments(ref.escapedPath()), Component::kPath, &t.path, &t.rawPath,
                 nullptr);
    return t;
  }
  t.scheme = scheme;
  t.userinfo = userinfo;
  t.hasUserinfo = hasUserinfo;
  t.host = host;
  t.hasAuthority = hasAuthority;
  std::string refPath = ref.escapedPath();
  if (refPath.empty()) {
    t.path = path;
    t.rawPath = rawPath;
    if (!definedQuery(ref)) {
      t.rawQuery = rawQuery;
      t.forceQuery = forceQuery;
    }
    return t;
  }
  std::string merged;
  if (refPath[0] == '/') {
    merged = refPath;
  } else {
    std::string basePath = escapedPath();
    if (definedAuthority(*this) && basePath.empty()) {
      merged = "/" + refPath;
    } else {
      size_t slash = basePath.rfind('/');
      merged = (slash == std::string::npos ? "" : basePath.substr(0, slash + 1)) + refPath;
    }
  }
  setComponent(removeDotSegments(merged), Component::kPath, &t.path, &t.rawPath, nullptr);
  return t;
}

std::string Url::text() const { return std::string(wipedText().view()); }

secret::WipedString Url::wipedText() const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  bool authority = definedAuthority(*this);
  if (authority) {
    out += "//";
    if (hasUserinfo) out += percent::Escape(userinfo, Component::kUserinfo) + "@";
    out += escapeHost(host);
  }
  std::string p = escapedPath();
  if (authority && !p.empty() && p[0] != '/') {
    out += '/';
  } else if (!authority && p.starts_with("//")) {
    // Would read back as an authority.
    out += "/.";
  }
  if (out.empty()) {
    // Would read back as a scheme.
    std::string_view segment = std::string_view(p).substr(0, p.find('/'));
    if (segment.find(':') != std::string_view::npos) out += "./";
  }
  out += p;
  secret::WipedString wiped(std::move(out));
  if (forceQuery || !rawQuery.empty()) {
    wiped.push_back('?');
    wiped.append(rawQuery.view());
  }
  if (!fragment.empty()) wiped.append("#" + escapedForm(fragment, rawFragment, Component::kFragment));
  return wiped;
}

std::string Url::display() const {
  Url shown = *this;
  shown.rawQuery = secret::WipedString(redactQuery(rawQuery.view()));
  return shown.text();
}

std::string Url::hostname() const { return std::string(splitHostPort(host).first); }

std::string Url::port() const { return std::string(splitHostPort(host).second); }

std::string Url::escapedPath() const { return escapedForm(path, rawPath, Component::kPath); }

std::map<std::string, std::vector<std::string>> Url::query() const { return parseQuery(rawQuery.view()); }

}  // namespace url
