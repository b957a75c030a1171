// Finding PEM blocks as OpenSSL's reader finds them, and decoding their
// base64.
#include "trust/pem_blocks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trust {
namespace {

// Own copies of a block's label and body, comparable as values so that a whole result can be
// checked at once.
struct Found {
  std::string label;
  std::string body;
  bool operator==(const Found&) const = default;
};

std::vector<Found> find(const std::string& text) {
  std::vector<Found> found;
  for (const PemBlock& block : FindPemBlocks(text)) found.push_back({std::string(block.label), std::string(block.body)});
  return found;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Found.
void PrintTo(const Found& f, std::ostream* os) { *os << "{" << f.label << ": \"" << f.body << "\"}"; }

TEST(FindPemBlocks, FindsWhatOpenSslsReaderFinds) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Found> want;
  };
  // Bodies keep their line breaks as they stand in the text; passing over them is left to
  // DecodeBase64. A block runs from a BEGIN to an END of the same label: of BEGIN A, END B, BEGIN
  // C, END C just C comes out. At the end of a marker line \f, \v, \x01 and \xA0 are passed over,
  // \x7F is not. A byte order mark is passed over at the start of the text or right behind a
  // block, but not after a comment line.
  const Case cases[] = {
      {"nothing", "", {}},
      {"one block", "-----BEGIN CERTIFICATE-----\nQUJD\nREVG\n-----END CERTIFICATE-----\n",
       {{"CERTIFICATE", "QUJD\nREVG\n"}}},
      {"no line break at the end", "-----BEGIN X-----\nQUJD\n-----END X-----", {{"X", "QUJD\n"}}},
      {"CR LF and trailing blanks on the marker lines",
       "-----BEGIN TRUSTED CERTIFICATE----- \r\nQUJD\r\n-----END TRUSTED CERTIFICATE-----\t\r\n",
       {{"TRUSTED CERTIFICATE", "QUJD\r\n"}}},
      {"text around and between blocks",
       "# Root One\n-----BEGIN A-----\nQQ==\n-----END A-----\nsubject=B\n\n-----BEGIN B-----\nQg==\n-----END B-----\n# end\n",
       {{"A", "QQ==\n"}, {"B", "Qg==\n"}}},
      {"an empty body", "-----BEGIN A-----\n-----END A-----\n", {{"A", ""}}},
      {"an END of another label drops the block", "-----BEGIN A-----\nQQ==\n-----END B-----\n-----BEGIN C-----\nQw==\n-----END C-----\n",
       {{"C", "Qw==\n"}}},
      {"a BEGIN inside a block starts over there",
       "-----BEGIN A-----\nQQ==\n-----BEGIN B-----\nQg==\n-----END B-----\n", {{"B", "Qg==\n"}}},
      {"a block that never ends", "-----BEGIN A-----\nQQ==\n", {}},
      {"markers count only at the start of a line",
       " -----BEGIN A-----\nQQ==\n-----END A-----\nx-----BEGIN B-----\nQg==\n-----END B-----\n", {}},
      {"a marker needs a label and its dashes", "-----BEGIN -----\nQQ==\n-----END -----\n-----BEGIN A\nQQ==\n-----END A\n", {}},
      {"a byte order mark at the start", "\xEF\xBB\xBF-----BEGIN A-----\nQQ==\n-----END A-----\n", {{"A", "QQ==\n"}}},
      {"a byte order mark on the line after a block",
       "-----BEGIN A-----\nQQ==\n-----END A-----\n\xEF\xBB\xBF-----BEGIN B-----\nQg==\n-----END B-----\n",
       {{"A", "QQ==\n"}, {"B", "Qg==\n"}}},
      {"a byte order mark anywhere else hides the marker",
       "# x\n\xEF\xBB\xBF-----BEGIN A-----\nQQ==\n-----END A-----\n", {}},
      {"marker lines ending in a form feed, a vertical tab or stray bytes",
       "-----BEGIN A-----\f\n" "QQ==\n-----END A-----\v\r\n-----BEGIN B-----\xA0\nQg==\n-----END B-----\x01\n",
       {{"A", "QQ==\n"}, {"B", "Qg==\n"}}},
      {"but not in DEL", "-----BEGIN A-----\x7F\nQQ==\n-----END A-----\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find(c.text), c.want);
  }
}

TEST(DecodeBase64, DecodesBodiesAndRefusesWhatIsNotBase64) {
  struct Case {
    const char* name;
    std::string body;
    size_t limit;
    bool ok;
    std::string want;
  };
  // The limit does not cut a group short: with 4, QUJD gives 3 bytes, REVG brings them to 6, and
  // R0hJ is left undecoded, so the output can pass the limit. A last group of three characters, 18
  // bits, yields two bytes, but a single character has 6 bits and so no whole byte. A form feed is
  // passed over at the end of a line and refused inside it, where spaces and tabs are fine.
  const Case cases[] = {
      {"whole groups", "QUJDREVG", SIZE_MAX, true, "ABCDEF"},
      {"line breaks and blanks", "QU\r\nJD RE\tVG\n", SIZE_MAX, true, "ABCDEF"},
      {"one padded byte", "QUJDRA==", SIZE_MAX, true, "ABCD"},
      {"two padded bytes", "QUJDREU=", SIZE_MAX, true, "ABCDE"},
      {"a last group without padding", "QUJDREU", SIZE_MAX, true, "ABCDE"},
      {"the two signs", "+/+/", SIZE_MAX, true, "\xfb\xff\xbf"},
      {"stops at the limit", "QUJDREVGR0hJ", 4, true, "ABCDEF"},
      {"nothing", "", SIZE_MAX, true, ""},
      {"a header line", "Proc-Type: 4,ENCRYPTED\n\nQUJD", SIZE_MAX, false, ""},
      {"a character outside the alphabet", "QUJ*", SIZE_MAX, false, ""},
      {"a lone last character", "QUJDR", SIZE_MAX, false, ""},
      {"lines ending in what OpenSSL strips", "QUJD\f\nREVG\v\x80\r\n", SIZE_MAX, true, "ABCDEF"},
      {"the same inside a line", "QU\fJD", SIZE_MAX, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting with text in `out` shows that decoding replaces its content and does not append to
    // it.
    std::string out = "left over";
    bool ok = DecodeBase64(c.body, c.limit, &out);
    EXPECT_EQ(ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(out, c.want);
    }
  }
}

}  // namespace
}  // namespace trust
