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
