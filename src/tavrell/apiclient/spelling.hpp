// Where a text spells a given text, in the encodings a platform may write
// it in.
//
// A secret can come back from the platform as some writer encoded it: as it
// is; percent-encoded, as a URL or a query carries it (hexadecimal digits
// of either case, "+" for a space); inside a JSON string (any character as
// \uXXXX with hexadecimal digits of either case, a surrogate pair beyond
// U+FFFF, the short escapes, "/" as "\/"); a percent-encoded query inside
// a JSON string; or a JSON string inside a URL or query, its escapes
// percent-encoded ("%5Cu0041"). A Spelling reads each character of the text in any of
// these forms, in any mix, so no decoding of the platform's text can turn
// up the text where reading it here found nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace apiclient {

class Spelling {
 public:
  // `text` must outlive the Spelling; its bytes are not copied.
  explicit Spelling(std::string_view text);

  struct Match {
    std::size_t end = std::string_view::npos;  // after the longest spelling of the whole text, or npos
    bool reachesEnd = false;  // a spelling of the text's start runs into the end of the haystack
  };
  // The spellings of the text that start at `at` in `haystack`.
  Match at(std::string_view haystack, std::size_t at) const;
  // False when no spelling of the text can start with `c`: a quick test
  // before at().
  bool mayStartWith(char c) const;

 private:
  // One character of the text: its UTF-8 bytes and code point (-1 for a
  // byte that is not UTF-8, which stands only as it is).
  struct Unit {
    std::string_view bytes;
    long codePoint;
  };
  std::vector<Unit> units_;
};

}  // namespace apiclient
