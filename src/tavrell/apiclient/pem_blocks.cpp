#include "tavrell/apiclient/pem_blocks.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace apiclient {

namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kDashes = "-----";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The lines of a text, one at a time, without their line break and
// trailing blanks.
class Lines {
 public:
  explicit Lines(std::string_view text, std::size_t from = 0) : text_(text), next_(from) {}

  bool next(std::string_view* line) {
    if (next_ >= text_.size()) return false;
    start_ = next_;
    std::size_t end = text_.find('\n', start_);
    if (end == std::string_view::npos) end = text_.size();
    next_ = end + 1;
    std::string_view l = text_.substr(start_, end - start_);
    while (!l.empty() && isBlank(l.back())) l.remove_suffix(1);
    *line = l;
    return true;
  }
  std::size_t start() const { return start_; }  // of the line last read
  std::size_t after() const { return next_; }   // where the next line starts

 private:
  std::string_view text_;
  std::size_t next_;
  std::size_t start_ = 0;
};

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
  std::vector<PemBlock> blocks;
  Lines lines(text);
  std::string_view line;
  bool reread = false;  // the current line is a BEGIN line that interrupted a block
  while (reread || lines.next(&line)) {
    reread = false;
    std::string_view label = markerLabel(line, kBegin);
    if (label.empty()) continue;
    std::size_t bodyStart = lines.after();
    while (lines.next(&line)) {
      if (line.substr(0, kBegin.size()) == kBegin) {
        reread = true;
        break;
      }
      if (line.substr(0, kEnd.size()) == kEnd) {
        if (markerLabel(line, kEnd) == label) blocks.push_back({label, text.substr(bodyStart, lines.start() - bodyStart)});
        break;
      }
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
  for (char c : body) {
    if (at >= stop) break;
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

}  // namespace apiclient
