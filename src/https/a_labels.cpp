/*
 * Walks the host label by label, splitting at ".", and builds the result in one string. A label
 * holding a byte of 0x80 or more goes through decodeUtf8 for its code points, which punycode then
 * appends to "xn--". One label that fails in either step fails the whole host.
 */
#include "https/a_labels.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace https {
namespace {

// RFC 3492's parameters for Punycode.
constexpr uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
constexpr uint32_t kInitialBias = 72, kInitialN = 0x80;

// Gives the bias for the next number from the delta just written, so that its digit thresholds
// suit numbers of about that size. The first delta is damped far more than later ones: 745 with 6
// points becomes 745 / 700 = 1, and the bias 0.
uint32_t adapt(uint32_t delta, uint32_t points, bool first) {
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / points;
  uint32_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

char digit(uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

// The code points of a UTF-8 label; none for text that is not UTF-8
// (overlong forms, surrogates and values past U+10FFFF included).
bool decodeUtf8(std::string_view text, std::vector<uint32_t>& points) {
  for (size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xe ? 3 : (byte >> 3) == 0x1e ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    // The shift leaves the lead byte's payload bits: 0x1f for two bytes, 0x0f for three, 0x07 for
    // four.
    uint32_t point = length == 1 ? byte : byte & (0x7f >> length);
    for (size_t j = 1; j < length; ++j) {
      auto next = static_cast<unsigned char>(text[i + j]);
      if ((next & 0xc0) != 0x80) return false;
      point = (point << 6) | (next & 0x3f);
    }
    // Indexed by length, the smallest value that needs that many bytes: C0 80 decodes to 0, below
    // 0x80, and is refused as overlong.
    static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kLeast[length] || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) return false;
    points.push_back(point);
    i += length;
  }
  return true;
}

// RFC 3492's encoding procedure, appending to `out`.
bool punycode(const std::vector<uint32_t>& input, std::string& out) {
  uint32_t basic = 0;
  for (uint32_t point : input) {
    if (point >= 0x80) continue;
    out += static_cast<char>(point);
    ++basic;
  }
  if (basic > 0) out += '-';
  uint32_t n = kInitialN, delta = 0, bias = kInitialBias;
  for (uint32_t handled = basic; handled < input.size();) {
    uint32_t next = std::numeric_limits<uint32_t>::max();
    for (uint32_t point : input) {
      if (point >= n) next = std::min(next, point);
    }
    // Divided rather than multiplied, so that the test itself cannot wrap. A point of at least n
    // is still unhandled here, so next is a real code point.
    if (next - n > (std::numeric_limits<uint32_t>::max() - delta) / (handled + 1)) return false;
    delta += (next - n) * (handled + 1);
    n = next;
    // delta counts the positions passed since the last insertion. For "bücher", "bcher-" is out
    // already; delta is (252 - 128) * 6 = 744, "b" makes it 745, and "ü" writes that as "kva".
    for (uint32_t point : input) {
      if (point < n && ++delta == 0) return false;
      if (point != n) continue;
      uint32_t q = delta;
      for (uint32_t k = kBase;; k += kBase) {
        uint32_t t = k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
        if (q < t) break;
        out += digit(t + (q - t) % (kBase - t));
        q = (q - t) / (kBase - t);
      }
      out += digit(q);
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return true;
}

}  // namespace

support::Result<std::string> ALabels(std::string_view host) {
  std::string result;
  // The bound includes host.size(), so that "a." ends with an empty label, which counts as ASCII,
  // and keeps its dot.
  for (size_t start = 0; start <= host.size();) {
    size_t end = std::min(host.find('.', start), host.size());
    std::string_view label = host.substr(start, end - start);
    if (std::all_of(label.begin(), label.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      result += label;
    } else {
      std::vector<uint32_t> points;
      std::string encoded = "xn--";
      if (!decodeUtf8(label, points) || !punycode(points, encoded)) {
        return support::Error::New("the host name is not UTF-8 text");
      }
      result += encoded;
    }
    if (end == host.size()) break;
    result += '.';
    start = end + 1;
  }
  return result;
}

}  // namespace https
