// Percent-encoding of URL components (RFC 3986 section 2.1) and of form
// values. Each component has its own set of bytes that may stand as they are;
// every other byte is written as "%" and two upper-case hexadecimal digits.
#pragma once

#include <string>
#include <string_view>

namespace url::percent {

enum class Component {
  kPath,            // letters, digits, "-_.~$&+,/:;=@"
  kHost,            // letters, digits, "-_.~!$&'()*+,;=:"; brackets are the caller's
  kUserinfo,        // letters, digits, "-_.~!$&'()*+,;=:"
  kFragment,        // letters, digits, "-_.~!$&'()*+,/:;=?@"
  kQueryComponent,  // letters, digits, "-_.~"; a space is written as "+"
};

// True when `byte` may stand unencoded in `component`.
bool Unreserved(unsigned char byte, Component component);

// `text` with every byte that may not stand in `component` percent-encoded.
std::string Escape(std::string_view text, Component component);
// The same, appended to `out`: a std::string, or a WipedString for text that
// may be secret.
template <typename Out>
void AppendEscaped(std::string_view text, Component component, Out& out) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (Unreserved(c, component)) {
      out.push_back(ch);
    } else if (c == ' ' && component == Component::kQueryComponent) {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHexDigits[c >> 4]);
      out.push_back(kHexDigits[c & 0x0F]);
    }
  }
}

// The value of a hexadecimal digit, or -1 for any other byte.
inline int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `text` decoded and appended to `out`: a std::string, or a WipedString for
// text that may be secret. Only kQueryComponent turns "+" into a space.
// Returns the offset of the first escape that is not "%" followed by two
// hexadecimal digits, with `out` holding what came before it; npos when
// the whole text decoded.
template <typename Out>
size_t AppendUnescaped(std::string_view text, Component component, Out& out) {
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      int high = i + 2 < text.size() ? HexDigitValue(text[i + 1]) : -1;
      int low = high < 0 ? -1 : HexDigitValue(text[i + 2]);
      if (low < 0) return i;
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else if (c == '+' && component == Component::kQueryComponent) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return std::string_view::npos;
}

// The decoded text, or the fault: the first escape that is not "%" followed
// by two hexadecimal digits, as Go-like messages quote it (`%zz`, `%4`).
// Only kQueryComponent turns "+" into a space.
struct Decoded {
  std::string text;
  std::string badEscape;  // empty when decoding succeeded
  bool ok() const { return badEscape.empty(); }
};
Decoded Unescape(std::string_view text, Component component);

// True when every byte of `text` is allowed in the written form of
// `component`: unreserved for it, a sub-delimiter, or "%".
bool ValidEncoded(std::string_view text, Component component);

}  // namespace url::percent
