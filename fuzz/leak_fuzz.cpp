// The leak oracle: no secret survives the redaction in any form the
// program's own readers could turn back into it.
//
// Input: bytes copied as they stand, except a NUL byte, which embeds a
// secret: the next byte picks which (the API key, the WHM token, the
// challenge, a proxy password), and then one byte per character of the
// secret picks how that character is written: as it is, percent-encoded
// with upper- or lower-case digits or "+" for a space, as a JSON escape
// (\uXXXX with digits of either case, a surrogate pair beyond U+FFFF, a
// short escape), or the two nested either way round.
//
// The text goes through the redaction every shown text goes through (the
// fatal line's error, the guidance's decoded texts, a text cut short), as
// it stands and as the JSON result and the quoted trace write it; each
// result is then decoded as the program decodes (JSON escapes, percent-
// encoding with and without "+" for a space, each of them after the
// other). The target fails when any of these shows a secret.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_input.hpp"
#include "secret/string.hpp"
#include "support/error.hpp"
#include "support/format.hpp"
#include "tavrell/apiclient/redaction.hpp"

namespace {

const std::vector<std::string>& leakSecrets() {
  static const std::vector<std::string> secrets = {
      "Tvr-Key/+ z\"9\\\xC3\xA9",                     // API key: slash, plus, space, quote, backslash, e-acute
      "TOKEN9QWERTYASDF7ZXCV",                        // WHM token: letters and digits
      "ch+/= lenge-FUZZ",                             // challenge
      "p@ss:w%rd \xF0\x9F\x98\x80",                   // proxy password: percent sign, a character beyond U+FFFF
  };
  return secrets;
}

constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";

// One UTF-8 character (or a lone byte) of `text` from `at`: its length and
// code point, -1 for a byte that is not UTF-8.
std::pair<size_t, long> utf8At(std::string_view text, size_t at) {
  auto b = static_cast<unsigned char>(text[at]);
  size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || at + n > text.size()) return {1, b < 0x80 ? b : -1};
  long cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t i = 1; i < n; ++i) {
    auto c = static_cast<unsigned char>(text[at + i]);
    if ((c >> 6) != 0x2) return {1, -1};
    cp = (cp << 6) | (c & 0x3F);
  }
  return {n, cp};
}

void appendUtf8(std::string& out, long cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string percentEncoded(std::string_view bytes, const char* hex) {
  std::string out;
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    out += {'%', hex[c >> 4], hex[c & 0x0F]};
  }
  return out;
}

std::string jsonUnit(long unit, const char* hex) {
  return {'\\', 'u', hex[(unit >> 12) & 0xF], hex[(unit >> 8) & 0xF], hex[(unit >> 4) & 0xF], hex[unit & 0xF]};
}

// A character as \uXXXX (a surrogate pair beyond U+FFFF); a byte that is
// not UTF-8 has no escape and stands as it is.
std::string jsonEscaped(std::string_view bytes, long cp, const char* hex) {
  if (cp < 0) return std::string(bytes);
  if (cp < 0x10000) return jsonUnit(cp, hex);
  long v = cp - 0x10000;
  return jsonUnit(0xD800 + (v >> 10), hex) + jsonUnit(0xDC00 + (v & 0x3FF), hex);
}

// Every character of `text` as \uXXXX.
std::string jsonEscapedAll(std::string_view text, const char* hex) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    auto [n, cp] = utf8At(text, at);
    out += jsonEscaped(text.substr(at, n), cp, hex);
    at += n;
  }
  return out;
}

// One character of a secret written the way `how` picks.
std::string written(std::string_view bytes, long cp, uint8_t how) {
  switch (how % 10) {
    case 1: return percentEncoded(bytes, kUpperHex);
    case 2: return percentEncoded(bytes, kLowerHex);
    case 3: return bytes == " " ? "+" : std::string(bytes);
    case 4: return jsonEscaped(bytes, cp, kUpperHex);
    case 5: return jsonEscaped(bytes, cp, kLowerHex);
    case 6:
      if (bytes == "\"" || bytes == "\\" || bytes == "/") return "\\" + std::string(bytes);
      return std::string(bytes);
    // Percent-encoding inside a JSON string: every character of the escape
    // as \uXXXX, or only its "%".
    case 7: return jsonEscapedAll(percentEncoded(bytes, (how & 0x10) ? kLowerHex : kUpperHex), kUpperHex);
    case 8: {
      std::string out;
      for (char c : percentEncoded(bytes, (how & 0x10) ? kLowerHex : kUpperHex)) {
        out += c == '%' ? jsonUnit('%', kUpperHex) : std::string(1, c);
      }
      return out;
    }
    // A JSON escape inside a percent-encoded text.
    case 9: return percentEncoded(jsonEscaped(bytes, cp, (how & 0x10) ? kLowerHex : kUpperHex), kUpperHex);
    default: return std::string(bytes);
  }
}

std::string textOf(std::string_view input) {
  std::string text;
  size_t i = 0;
  auto next = [&]() -> uint8_t { return i < input.size() ? static_cast<uint8_t>(input[i++]) : 0; };
  while (i < input.size()) {
    char c = input[i++];
    if (c != '\0') {
      text.push_back(c);
      continue;
    }
    const std::string& secret = leakSecrets()[next() % leakSecrets().size()];
    for (size_t at = 0; at < secret.size();) {
      auto [n, cp] = utf8At(secret, at);
      text += written(std::string_view(secret).substr(at, n), cp, next());
      at += n;
    }
  }
  return text;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Each "%XX" decoded, the rest as it stands; with `plus`, "+" as a space.
std::string percentDecoded(std::string_view text, bool plus) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(plus && text[i] == '+' ? ' ' : text[i]);
    }
  }
  return out;
}

long jsonUnitAt(std::string_view text, size_t i) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  long v = 0;
  for (size_t k = 2; k < 6; ++k) {
    int d = hexValue(text[i + k]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// Each JSON escape decoded (a surrogate pair as one character), the rest as
// it stands.
std::string jsonDecoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    long unit = jsonUnitAt(text, i);
    if (unit >= 0xD800 && unit < 0xDC00) {
      long low = jsonUnitAt(text, i + 6);
      if (low >= 0xDC00 && low < 0xE000) {
        appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        i += 11;
        continue;
      }
    }
    if (unit >= 0 && (unit < 0xD800 || unit >= 0xE000)) {
      appendUtf8(out, unit);
      i += 5;
      continue;
    }
    if (text[i] == '\\' && i + 1 < text.size()) {
      const std::string_view shortEscapes = "\"\"\\\\//b\bf\fn\nr\rt\t";
      size_t at = shortEscapes.find(text[i + 1]);
      if (at != std::string_view::npos && at % 2 == 0) {
        out.push_back(shortEscapes[at + 1]);
        ++i;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// `shown` and every decoding of it, one after another, against every secret.
void checkNoSecretIn(const std::string& shown, const char* where) {
  std::vector<std::string> forms = {shown};
  for (const std::string& once : {jsonDecoded(shown), percentDecoded(shown, false), percentDecoded(shown, true)}) {
    forms.push_back(once);
    forms.push_back(jsonDecoded(once));
    forms.push_back(percentDecoded(once, false));
    forms.push_back(percentDecoded(once, true));
  }
  for (const std::string& form : forms) {
    for (const std::string& secret : leakSecrets()) {
      if (form.find(secret) != std::string::npos) {
        std::fprintf(stderr, "secret shown by %s in: %s\n", where, support::Quote(form.substr(0, 400)).c_str());
        fuzz::fail("a secret survived the redaction");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const apiclient::Redactor redactor = [] {
    apiclient::Redactor r;
    for (const std::string& secret : leakSecrets()) r.add(secret::String(secret));
    return r;
  }();
  std::string text = textOf(fuzz::bytes(data, size));

  std::string redacted = redactor.apply(text);
  checkNoSecretIn(redacted, "the redaction");
  checkNoSecretIn(redactor.applyCut(text), "the redaction of a text cut short");
  checkNoSecretIn(redactor.apply(support::Error::New(text)).message(), "the redaction of an error");
  // As the JSON result and the trace's quoting write the redacted text.
  checkNoSecretIn(nlohmann::json(redacted).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                  "the JSON result");
  checkNoSecretIn(support::Quote(redacted), "the quoted trace");
  return 0;
}
