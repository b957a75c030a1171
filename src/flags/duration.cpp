#include "flags/duration.hpp"

#include <cstdint>

namespace flags {

namespace {

constexpr int64_t kMaxMilliseconds = int64_t{366} * 24 * 3600 * 1000;

// Milliseconds per unit, or 0 for no unit at `text`'s start; `length` the
// unit's letters.
int64_t unitAt(std::string_view text, size_t* length) {
  if (text.substr(0, 2) == "ms") return *length = 2, 1;
  if (text.substr(0, 1) == "s") return *length = 1, 1000;
  if (text.substr(0, 1) == "m") return *length = 1, 60 * 1000;
  if (text.substr(0, 1) == "h") return *length = 1, 3600 * 1000;
  return 0;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<Duration> ParseDuration(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Counted in millionths of a millisecond, so that "1.5s" and "0.001s"
  // come out exact; capped well before int64 overflows.
  constexpr int64_t kScale = 1000000;
  int64_t total = 0;
  size_t i = 0;
  while (i < text.size()) {
    int64_t whole = 0;
    size_t digits = 0;
    for (; i < text.size() && isDigit(text[i]); ++i, ++digits) {
      whole = whole * 10 + (text[i] - '0');
      if (whole > kMaxMilliseconds) return std::nullopt;
    }
    int64_t fraction = 0;  // in millionths
    int64_t place = kScale;
    if (i < text.size() && text[i] == '.') {
      ++i;
      for (; i < text.size() && isDigit(text[i]); ++i, ++digits) {
        if (place > 1) {
          place /= 10;
          fraction += (text[i] - '0') * place;
        }
      }
    }
    if (digits == 0) return std::nullopt;
    size_t length = 0;
    int64_t unit = unitAt(text.substr(i), &length);
    if (unit == 0) return std::nullopt;
    i += length;
    // Each term stays far inside int64: whole * unit is at most the cap in
    // milliseconds before it is scaled.
    if (whole > kMaxMilliseconds / unit) return std::nullopt;
    total += whole * unit * kScale + fraction * unit;
    if (total / kScale > kMaxMilliseconds) return std::nullopt;
  }
  int64_t ms = total / kScale;
  if (ms <= 0) return std::nullopt;
  return Duration(ms);
}

std::string FormatDuration(Duration d) {
  int64_t ms = d.count();
  if (ms % 1000 != 0) {
    if (ms < 1000) return std::to_string(ms) + "ms";
    std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    return std::to_string(ms / 1000) + "." + fraction + "s";
  }
  int64_t s = ms / 1000;
  std::string out;
  if (s >= 3600) out += std::to_string(s / 3600) + "h";
  if (s % 3600 >= 60) out += std::to_string(s % 3600 / 60) + "m";
  if (s % 60 != 0 || out.empty()) out += std::to_string(s % 60) + "s";
  return out;
}

}  // namespace flags
