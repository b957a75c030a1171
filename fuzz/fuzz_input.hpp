// Small helpers shared by the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

inline std::string_view bytes(const uint8_t* data, size_t size) {
  return size == 0 ? std::string_view() : std::string_view(reinterpret_cast<const char*>(data), size);
}

// The input cut at every NUL byte: argv-like pieces (a NUL can never be part
// of a process argument, so nothing is lost for the command line).
inline std::vector<std::string> splitAtNul(std::string_view input) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    size_t end = input.find('\0', start);
    if (end == std::string_view::npos) {
      pieces.emplace_back(input.substr(start));
      return pieces;
    }
    pieces.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
}

// A property the target checks failed: report it and abort, so the fuzzer
// keeps the input like any crash.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline void check(bool holds, const char* what) {
  if (!holds) fail(what);
}

}  // namespace fuzz

namespace fuzz {

// The raw text of the first string value written after the member `name`
// (matched without regard to ASCII letter case), as it stands in the input:
// `"name" : "<this>"`. Escapes are not decoded; the text ends at the next
// double quote or at the end of the input. Empty when there is none.
inline std::string rawMemberString(std::string_view input, std::string_view name) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  std::string want = "\"" + std::string(name) + "\"";
  for (size_t at = 0; at + want.size() <= input.size(); ++at) {
    bool match = true;
    for (size_t i = 0; i < want.size() && match; ++i) match = lower(input[at + i]) == want[i];
    if (!match) continue;
    size_t i = at + want.size();
    auto skipSpace = [&] {
      while (i < input.size() && (input[i] == ' ' || input[i] == '\t' || input[i] == '\n' || input[i] == '\r')) ++i;
    };
    skipSpace();
    if (i >= input.size() || input[i] != ':') continue;
    ++i;
    skipSpace();
    if (i >= input.size() || input[i] != '"') continue;
    size_t start = i + 1;
    size_t end = input.find('"', start);
    return std::string(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
  }
  return {};
}

// Whether `secret`, taken from the input, may be looked for in a message:
// long enough not to be an ordinary word, and standing in the input only
// once, so that seeing it in a message can only mean it was quoted from
// where it stood as a secret.
inline bool traceable(std::string_view input, const std::string& secret) {
  if (secret.size() < 8) return false;
  size_t first = input.find(secret);
  return first != std::string_view::npos && input.find(secret, first + 1) == std::string_view::npos;
}

}  // namespace fuzz

namespace fuzz {

// Whether `message` quotes any part of `secret` long enough to tell: a run
// of 16 letters and digits (no fixed message text holds such a word) that
// stands in the input only once. Catches a secret cut short or broken by a
// bad byte as well as a whole one.
inline bool quotesPartOf(std::string_view message, std::string_view input, std::string_view secret) {
  constexpr size_t kRun = 16;
  auto alnum = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  size_t run = 0;
  for (size_t i = 0; i < secret.size(); ++i) {
    run = alnum(secret[i]) ? run + 1 : 0;
    if (run < kRun) continue;
    std::string_view window = secret.substr(i + 1 - kRun, kRun);
    size_t first = input.find(window);
    if (input.find(window, first + 1) != std::string_view::npos) continue;
    if (message.find(window) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace fuzz
