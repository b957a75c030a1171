// The first-value scanner that every JSON reader runs before parsing, on
// arbitrary bytes, against the parser itself.
//
// Input: the first byte picks where the text is cut in two; the rest is the
// text.
//
// Besides "no crash", checks that
//   - the verdict does not depend on how the text arrives: whole, cut in two,
//     or byte by byte;
//   - a value found complete lies within the text;
//   - every text the parser accepts as one value (within the nesting cap) is
//     found complete with only white space after it, and every text found so
//     is accepted unless it holds what only the parser judges: bytes beyond
//     ASCII, \u escapes, or numbers that may overflow.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_input.hpp"
#include "json/scanner.hpp"

namespace {

using json::FirstValueScanner;
using State = FirstValueScanner::State;

struct Verdict {
  State state;
  size_t position;
  bool operator==(const Verdict&) const = default;
};

Verdict scan(const std::vector<std::string_view>& chunks) {
  FirstValueScanner scanner;
  for (std::string_view chunk : chunks) scanner.feed(chunk);
  if (scanner.state() == State::kMore) scanner.finish();
  return {scanner.state(), scanner.position()};
}

// What the parser alone judges: UTF-8 and escapes beyond ASCII, and the
// range of numbers (an exponent, or more digits than a double holds).
bool onlyTheParserJudges(std::string_view text) {
  size_t digits = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80 || c == 'e' || c == 'E') return true;
    if (c == '\\' && i + 1 < text.size() && text[i + 1] == 'u') return true;
    digits = c >= '0' && c <= '9' ? digits + 1 : 0;
    if (digits > 300) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view text = fuzz::bytes(data + 1, size - 1);
  size_t cut = text.size() * data[0] / 255;

  Verdict whole = scan({text});
  fuzz::check(scan({text.substr(0, cut), text.substr(cut)}) == whole, "verdict depends on where the text is cut");
  std::vector<std::string_view> bytes;
  for (size_t i = 0; i < text.size(); ++i) bytes.push_back(text.substr(i, 1));
  fuzz::check(scan(bytes) == whole, "verdict differs byte by byte");
  fuzz::check(whole.position <= text.size(), "position beyond the text");

  // The parser skips a byte order mark, which is no JSON, and takes a NUL
  // byte for the end of its input; the scanner refuses both.
  if (!text.empty() && static_cast<unsigned char>(text[0]) == 0xEF) return 0;
  if (text.find('\0') != std::string_view::npos) return 0;
  if (whole.state == State::kTooDeep) return 0;
  bool accepted = nlohmann::json::accept(text);
  bool onlySpaceAfter = whole.state == State::kComplete &&
                        text.find_first_not_of(" \t\r\n", whole.position) == std::string_view::npos;
  if (accepted) fuzz::check(onlySpaceAfter, "the parser accepts what the scanner refuses");
  if (onlySpaceAfter && !onlyTheParserJudges(text)) fuzz::check(accepted, "the scanner accepts what the parser refuses");
  return 0;
}
