#include "trust/pem_blocks.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace trust {

namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kDashes = "-----";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// What OpenSSL's reader strips from the end of every line before it looks
// at it: every byte up to the space and, since it compares them as signed
// characters, every byte from 0x80 up. So a line may end in CR LF, a form
// feed, a vertical tab or the stray bytes of another encoding.
bool strippedAtLineEnd(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte <= 0x20 || byte >= 0x80;
}

// A line without what OpenSSL strips from its end. Not support::TrimSpace:
// OpenSSL strips every control byte and every byte from 0x80 on, and only
// at the end, and the scan must read a bundle as OpenSSL does.
std::string_view trimmed(std::string_view line) {
  while (!line.empty() && strippedAtLineEnd(line.back())) line.remove_suffix(1);
  return line;
}

// Whether what `text` holds from `at` to the end of that line is all
// stripped by OpenSSL.
bool restOfLineStripped(std::string_view text, std::size_t at) {
  for (; at < text.size() && text[at] != '\n'; ++at) {
    if (!strippedAtLineEnd(text[at])) return false;
  }
  return true;
}

// Whether `at` starts a line for OpenSSL's reader: it follows a line feed or
// starts the text, or a UTF-8 byte order mark that OpenSSL drops stands
// before it. OpenSSL drops one only from the first line it reads in each
// search for a block, the first line of the text and the one after each
// block's END line (`searchStart`).
bool startsALine(std::string_view text, std::size_t at, std::size_t searchStart) {
  if (at == 0 || text[at - 1] == '\n') return true;
  return at == searchStart + kByteOrderMark.size() && text.substr(searchStart, kByteOrderMark.size()) == kByteOrderMark;
}

// The label of a marker line "<prefix><label>-----", or empty when `line`
// is not one.
std::string_view markerLabel(std::string_view line, std::string_view prefix) {
  if (line.size() <= prefix.size() + kDashes.size() || line.substr(0, prefix.size()) != prefix ||
      line.substr(line.size() - kDashes.size()) != kDashes) {
    return {};
  }
  return line.substr(prefix.size(), line.size() - prefix.size() - kDashes.size());
}

// What each byte is in a base64 body: its value, a blank, or neither.
constexpr std::uint8_t kBlank = 0xfe;
constexpr std::uint8_t kNotBase64 = 0xff;

constexpr std::array<std::uint8_t, 256> base64Values() {
  std::array<std::uint8_t, 256> values{};
  for (std::uint8_t& v : values) v = kNotBase64;
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  for (char blank : {' ', '\t', '\r', '\n'}) values[static_cast<unsigned char>(blank)] = kBlank;
  return values;
}

}  // namespace

std::vector<PemBlock> FindPemBlocks(std::string_view text) {
  // Every marker line starts with dashes, which base64 never holds: the
  // search jumps from one to the next over whole bodies.
  std::vector<PemBlock> blocks;
  std::string_view label;  // of the block open; empty: none
  std::size_t bodyStart = 0;
  std::size_t searchStart = 0;
  for (std::size_t at = text.find(kDashes); at != std::string_view::npos; at = text.find(kDashes, at)) {
    std::size_t lineStart = at;
    std::size_t lineEnd = std::min(text.find('\n', at), text.size());
    at = lineEnd;
    if (!startsALine(text, lineStart, searchStart)) continue;  // markers start their line
    std::string_view line = trimmed(text.substr(lineStart, lineEnd - lineStart));
    if (line.substr(0, kBegin.size()) == kBegin) {
      // A BEGIN line, even one this reader cannot take, ends the block before it.
      label = markerLabel(line, kBegin);
      bodyStart = std::min(lineEnd + 1, text.size());
    } else if (!label.empty() && line.substr(0, kEnd.size()) == kEnd) {
      if (markerLabel(line, kEnd) == label) {
        blocks.push_back({label, text.substr(bodyStart, lineStart - bodyStart)});
        searchStart = std::min(lineEnd + 1, text.size());
      }
      label = {};
    }
  }
  return blocks;
}

bool DecodeBase64(std::string_view body, std::size_t limit, std::string* out) {
  static constexpr std::array<std::uint8_t, 256> kValues = base64Values();
  // Written in place: this runs over every block of a bundle.
  std::size_t room = body.size() / 4 * 3 + 2;  // enough for every byte of the body
  if (limit < room) room = limit + 2;           // a group may end two bytes past the limit
  out->resize(room);
  char* const start = out->data();
  char* const stop = start + std::min(limit, out->size());
  char* at = start;
  std::uint32_t bits = 0;
  int count = 0;  // characters in `bits`, 0 to 3
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (at >= stop) break;
    char c = body[i];
    std::uint8_t value = kValues[static_cast<unsigned char>(c)];
    if (value < 64) {
      bits = (bits << 6) | value;
      if (++count == 4) {
        at[0] = static_cast<char>(bits >> 16);
        at[1] = static_cast<char>(bits >> 8);
        at[2] = static_cast<char>(bits);
        at += 3;
        bits = 0;
        count = 0;
      }
    } else if (value == kBlank) {
      continue;
    } else if (c == '=') {
      break;
    } else if (restOfLineStripped(body, i)) {
      // The end of a line, which OpenSSL strips before decoding it.
      i = std::min(body.find('\n', i), body.size()) - 1;
    } else {
      return false;
    }
  }
  // A last group of two or three characters holds one or two bytes; a
  // single character cannot hold a whole one.
  if (count == 1) return false;
  if (count >= 2) *at++ = static_cast<char>(bits >> (count == 2 ? 4 : 10));
  if (count == 3) *at++ = static_cast<char>(bits >> 2);
  out->resize(static_cast<std::size_t>(at - start));
  return true;
}

}  // namespace trust
