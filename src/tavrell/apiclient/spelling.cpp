#include "tavrell/apiclient/spelling.hpp"

#include <algorithm>
#include <cstdio>

namespace apiclient {

namespace {

using Positions = std::vector<std::size_t>;

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The bytes of one code point at the start of `bytes`, and the code point;
// -1 and one byte for what is not UTF-8.
std::pair<std::size_t, long> decodeUtf8(std::string_view bytes) {
  auto byte = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char lead = byte(0);
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || length > bytes.size()) return {1, -1};
  long codePoint = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {1, -1};
    codePoint = (codePoint << 6) | (byte(i) & 0x3F);
  }
  static constexpr long kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (codePoint < kLeast[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    return {1, -1};
  }
  return {length, codePoint};
}

// The characters that begin a spelling other than the character itself.
bool startsEscape(char c) { return c == '\\' || c == '%' || c == '+'; }

// JSON's two-character escapes.
const char* shortEscape(long codePoint) {
  switch (codePoint) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '/': return "\\/";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: return nullptr;
  }
}

// Reading the haystack from given positions, each read giving the
// positions where it may end.
class Reader {
 public:
  explicit Reader(std::string_view haystack) : haystack_(haystack) {}

  bool reachedEnd() const { return reachedEnd_; }

  // `expected` at `at`; letters in either case when `anyCase`.
  void literal(std::size_t at, std::string_view expected, bool anyCase, Positions& out) {
    std::size_t n = std::min(expected.size(), haystack_.size() - at);
    for (std::size_t i = 0; i < n; ++i) {
      char c = haystack_[at + i];
      if (c != expected[i] && !(anyCase && lowerAscii(c) == lowerAscii(expected[i]))) return;
    }
    if (n < expected.size()) {
      reachedEnd_ = true;
      return;
    }
    out.push_back(at + expected.size());
  }

  // One character as a JSON string may hold it: as it is, by its short
  // escape, or as \uXXXX (a surrogate pair beyond U+FFFF).
  void jsonCharacter(std::size_t at, std::string_view bytes, long codePoint, Positions& out) {
    literal(at, bytes, false, out);
    if (codePoint < 0) return;
    if (const char* escape = shortEscape(codePoint)) literal(at, escape, false, out);
    if (codePoint <= 0xFFFF) {
      unicodeEscape(at, codePoint, out);
      return;
    }
    long v = codePoint - 0x10000;
    Positions middle;
    unicodeEscape(at, 0xD800 + (v >> 10), middle);
    for (std::size_t p : middle) unicodeEscape(p, 0xDC00 + (v & 0x3FF), out);
  }

  void jsonAscii(std::size_t at, char c, Positions& out) { jsonCharacter(at, std::string_view(&c, 1), c, out); }

  // One character as a JSON escape whose characters are each as they are or
  // percent-encoded: a JSON string inside a URL or query.
  void percentEncodedJsonEscape(std::size_t at, long codePoint, Positions& out) {
    if (codePoint < 0) return;
    if (const char* escape = shortEscape(codePoint)) percentEncodedEscape(at, escape, out);
    char hex[24];
    if (codePoint <= 0xFFFF) {
      std::snprintf(hex, sizeof hex, "\\u%04lx", codePoint);
      percentEncodedEscape(at, hex, out);
      return;
    }
    long v = codePoint - 0x10000;
    Positions middle;
    std::snprintf(hex, sizeof hex, "\\u%04lx", 0xD800 + (v >> 10));
    percentEncodedEscape(at, hex, middle);
    std::snprintf(hex, sizeof hex, "\\u%04lx", 0xDC00 + (v & 0x3FF));
    for (std::size_t p : middle) percentEncodedEscape(p, hex, out);
  }

  // One byte percent-encoded, each of its three characters as a JSON string
  // may hold it.
  void percentEncoded(std::size_t at, unsigned char byte, Positions& out) {
    static constexpr char kUpper[] = "0123456789ABCDEF";
    Positions here;
    jsonAscii(at, '%', here);
    for (char digit : {kUpper[byte >> 4], kUpper[byte & 0xF]}) {
      Positions next;
      for (std::size_t p : here) {
        jsonAscii(p, digit, next);
        if (digit != lowerAscii(digit)) jsonAscii(p, lowerAscii(digit), next);
      }
      here = std::move(next);
    }
    out.insert(out.end(), here.begin(), here.end());
  }

 private:
  void unicodeEscape(std::size_t at, long value, Positions& out) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%04lx", value);
    Positions afterU;
    literal(at, "\\u", false, afterU);
    for (std::size_t p : afterU) literal(p, hex, true, out);
  }

  // `escape` with each character as it is or percent-encoded (digits of
  // either case); the hexadecimal digits of \uXXXX in either case too.
  void percentEncodedEscape(std::size_t at, std::string_view escape, Positions& out) {
    static constexpr char kUpper[] = "0123456789ABCDEF";
    Positions here{at};
    for (std::size_t i = 0; i < escape.size() && !here.empty(); ++i) {
      bool hexDigit = escape[1] == 'u' && i >= 2;
      char forms[2] = {escape[i], hexDigit ? upperAscii(escape[i]) : escape[i]};
      Positions next;
      for (std::size_t p : here) {
        for (char c : forms) {
          auto byte = static_cast<unsigned char>(c);
          const char encoded[] = {'%', kUpper[byte >> 4], kUpper[byte & 0xF]};
          literal(p, std::string_view(&c, 1), false, next);
          literal(p, std::string_view(encoded, 3), true, next);
        }
      }
      std::sort(next.begin(), next.end());
      next.erase(std::unique(next.begin(), next.end()), next.end());
      here = std::move(next);
    }
    out.insert(out.end(), here.begin(), here.end());
  }

  std::string_view haystack_;
  bool reachedEnd_ = false;
};

}  // namespace

Spelling::Spelling(std::string_view text) {
  while (!text.empty()) {
    auto [length, codePoint] = decodeUtf8(text);
    units_.push_back({text.substr(0, length), codePoint});
    text.remove_prefix(length);
  }
}

bool Spelling::mayStartWith(char c) const {
  if (units_.empty()) return false;
  const Unit& first = units_.front();
  return c == first.bytes.front() || c == '\\' || c == '%' || (c == '+' && first.codePoint == ' ');
}

Spelling::Match Spelling::at(std::string_view haystack, std::size_t at) const {
  Reader reader(haystack);
  // Where the spellings read so far end: one place, or several.
  std::size_t here = at;
  Positions several;
  for (const Unit& unit : units_) {
    // The common case first, without a list: one way in so far, and a
    // character there that starts no escape, so the unit can only stand
    // as it is.
    if (several.empty() && here < haystack.size() && !startsEscape(haystack[here])) {
      std::string_view read = haystack.substr(here, unit.bytes.size());
      if (read != unit.bytes.substr(0, read.size())) return {std::string_view::npos, reader.reachedEnd()};
      if (read.size() < unit.bytes.size()) return {std::string_view::npos, true};
      here += read.size();
      continue;
    }
    if (several.empty()) several.push_back(here);
    Positions next;
    for (std::size_t p : several) {
      reader.jsonCharacter(p, unit.bytes, unit.codePoint, next);
      // Percent-encoded, byte by byte.
      Positions encoded{p};
      for (char byte : unit.bytes) {
        Positions after;
        for (std::size_t q : encoded) reader.percentEncoded(q, static_cast<unsigned char>(byte), after);
        encoded = std::move(after);
      }
      next.insert(next.end(), encoded.begin(), encoded.end());
      reader.percentEncodedJsonEscape(p, unit.codePoint, next);
      if (unit.codePoint == ' ') reader.jsonAscii(p, '+', next);
    }
    std::sort(next.begin(), next.end());
    next.erase(std::unique(next.begin(), next.end()), next.end());
    if (next.empty()) return {std::string_view::npos, reader.reachedEnd()};
    several.clear();
    if (next.size() == 1) {
      here = next[0];
    } else {
      several = std::move(next);
    }
  }
  return {several.empty() ? here : several.back(), reader.reachedEnd()};
}

}  // namespace apiclient
