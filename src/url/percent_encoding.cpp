#include "url/percent_encoding.hpp"

#include <cstring>

namespace url::percent {
namespace {

bool isAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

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
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) {
        result.badEscape = std::string(text.substr(i, 3));
        result.text.clear();
        return result;
      }
      result.text += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else if (c == '+' && component == Component::kQueryComponent) {
      result.text += ' ';
    } else {
      result.text += c;
    }
  }
  return result;
}

bool ValidEncoded(std::string_view text, Component component) {
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '%' || oneOf(c, "!$&'()*+,;=:@[]")) continue;
    if (!Unreserved(c, component)) return false;
  }
  return true;
}

}  // namespace url::percent
