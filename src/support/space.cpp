/*
 * Trims white space from both ends by decoding UTF-8 in place, without allocating. The result is a
 * view into the caller's text and lives no longer than it.
 */
#include "support/space.hpp"

#include <cstdint>

namespace support {
namespace {

bool isSpaceRune(uint32_t r) {
  return (r >= 0x09 && r <= 0x0D) || r == 0x20 || r == 0x85 || r == 0xA0 || r == 0x1680 ||
         (r >= 0x2000 && r <= 0x200A) || r == 0x2028 || r == 0x2029 || r == 0x202F ||
         r == 0x205F || r == 0x3000;
}

// Length of the white-space character starting at text[i], or 0.
size_t spaceAt(std::string_view text, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
  unsigned char c = b(0);
  if (c < 0x80) return isSpaceRune(c) ? 1 : 0;
  // The lead byte gives the length: 110xxxxx starts two bytes, 1110xxxx three.
  size_t len = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 0;  // no 4-byte spaces exist
  if (len == 0 || i + len > text.size()) return 0;
  // Keeps the lead byte's payload bits. For E3 80 80 the mask is 0x0F, giving 3, and two shifts by
  // six make 0x3000.
  uint32_t r = c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    r = (r << 6) | (b(k) & 0x3F);
  }
  return isSpaceRune(r) ? len : 0;
}

// Length of the white-space character that ends at text[end - 1], or 0.
size_t spaceBefore(std::string_view text, size_t end) {
  for (size_t len = 1; len <= 3 && len <= end; ++len) {
    // The length must match exactly: in " x" the space two bytes back has length 1, so it does not
    // end the text.
    size_t n = spaceAt(text, end - len);
    if (n == len) return len;
  }
  return 0;
}

}  // namespace

std::string_view TrimSpace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t n = spaceAt(text, begin);
    if (n == 0) break;
    begin += n;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t n = spaceBefore(text.substr(0, end), end);
    if (n == 0 || end - n < begin) break;
    end -= n;
  }
  return text.substr(begin, end - begin);
}

}  // namespace support
