/*
 * Decides which bytes each URL component may hold unescaped and wraps the header's append
 * templates into calls that return a new string. Unreserved is the one rule behind both Escape and
 * ValidEncoded.
 */
#include "url/percent_encoding.hpp"

#include <cstring>

namespace url::percent {
namespace {

bool isAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// strchr also matches the terminating null, so without the first test a zero byte would count as a
// member of each set.
bool oneOf(unsigned char c, const char* set) { return c != 0 && std::strchr(set, c) != nullptr; }

}  // namespace

bool Unreserved(unsigned char c, Component component) {
  if (isAlnum(c) || oneOf(c, "-_.~")) return true;
  switch (component) {
    case Component::kPath:
      return oneOf(c, "$&+,/:;=@");
    case Component::kHost:
      return oneOf(c, "!$&'()*+,;=:");
    case Component::kUserinfo:
      return oneOf(c, "!$&'()*+,;=:");
    case Component::kFragment:
      return oneOf(c, "!$&'()*+,/:;=?@");
    case Component::kQueryComponent:
      return false;
  }
  return false;
}

std::string Escape(std::string_view text, Component component) {
  std::string out;
  out.reserve(text.size());
  AppendEscaped(text, component, out);
  return out;
}

Decoded Unescape(std::string_view text, Component component) {
  Decoded result;
  result.text.reserve(text.size());
  size_t bad = AppendUnescaped(text, component, result.text);
  if (bad != std::string_view::npos) {
    // substr stops at the end of the text, so a trailing "%4" is quoted as two characters.
    result.badEscape = std::string(text.substr(bad, 3));
    result.text.clear();
  }
  return result;
}

bool ValidEncoded(std::string_view text, Component component) {
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    // A "%" passes here without a look at its digits, so a caller that needs valid escapes has to
    // decode too.
    if (c == '%' || oneOf(c, "!$&'()*+,;=:@[]")) continue;
    if (!Unreserved(c, component)) return false;
  }
  return true;
}

}  // namespace url::percent
