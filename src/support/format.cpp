/*
 * Formats text by measuring first and printing second, and quotes it one UTF-8 sequence at a time.
 * Quote gets a rune and its length from decodeUtf8, then either copies the bytes or writes an
 * escape, as printable decides. A sequence that fails to decode uses up a single byte, so the walk
 * always advances.
 */
#include "support/format.hpp"

#include <cstdio>
#include <cstdint>

namespace support {

std::string Vsprintf(const char* format, va_list args) {
  // The measuring pass consumes its argument list, so it works on a copy and leaves args for the
  // printing pass.
  va_list copy;
  va_copy(copy, args);
  int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // A formatting error and an empty result both come back as an empty string.
  if (size <= 0) return std::string();
  // The extra byte takes the terminating NUL and is cut off again below.
  std::string out(static_cast<size_t>(size) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(size));
  return out;
}

std::string Sprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = Vsprintf(format, args);
  va_end(args);
  return out;
}

namespace {

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when the
// bytes there are not valid UTF-8.
size_t decodeUtf8(std::string_view text, size_t i, uint32_t& rune) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
  unsigned char c = b(0);
  // The leading bits give the length; a stray continuation byte such as 0x80 gives 0.
  size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > text.size()) return 0;
  if (len == 1) {
    rune = c;
    return 1;
  }
  // Keeps the payload bits of the lead byte. For 0xC3 0xA9 the mask is 0x1F, leaving 3, and the
  // loop makes (3 << 6) | 0x29 = 0xE9.
  rune = c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    rune = (rune << 6) | (b(k) & 0x3F);
  }
  // Indexed by length, this rejects overlong forms: 0xC0 0x80 decodes to 0, below the 0x80 that
  // two bytes require.
  static const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (rune < minimum[len] || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return 0;
  return len;
}

bool printable(uint32_t rune) {
  if (rune < 0x20 || rune == 0x7F) return false;
  if (rune >= 0x80 && rune <= 0xA0) return false;  // C1 controls and the no-break space
  if (rune == 0xAD) return false;                   // soft hyphen
  if (rune >= 0x2000 && rune <= 0x200F) return false;  // spaces and format marks
  if (rune >= 0x2028 && rune <= 0x202F) return false;
  if (rune >= 0x205F && rune <= 0x206F) return false;
  if (rune == 0x3000 || rune == 0xFEFF) return false;
  if (rune >= 0xFFF9 && rune <= 0xFFFB) return false;
  return true;
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    uint32_t rune = 0;
    size_t len = decodeUtf8(text, i, rune);
    if (len == 0) {
      // The cast prevents sign extension, so 0xFF shows as \xff and not \xffffffff.
      out += Sprintf("\\x%02x", static_cast<unsigned char>(text[i]));
      i += 1;
      continue;
    }
    switch (rune) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (printable(rune)) {
          out.append(text.substr(i, len));
        } else if (rune < 0x80) {
          out += Sprintf("\\x%02x", rune);
        } else if (rune < 0x10000) {
          out += Sprintf("\\u%04x", rune);
        } else {
          out += Sprintf("\\U%08x", rune);
        }
    }
    i += len;
  }
  out += '"';
  return out;
}

std::string Joined(const std::vector<std::string>& texts) {
  std::string out;
  // The separator depends on what has been gathered, not on position: {"", "a", "", "b"} gives "a,
  // , b".
  for (const std::string& text : texts) out += (out.empty() ? "" : ", ") + text;
  return out;
}

}  // namespace support
