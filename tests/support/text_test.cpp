// Trimming, quoting and joining of texts.
#include <gtest/gtest.h>

#include "support/format.hpp"
#include "support/space.hpp"

namespace support {
namespace {

TEST(TrimSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  // A hex escape swallows every hex digit after it, so the text following one must start with
  // another character, as the k of key does. The last row has a lone A0, which is U+00A0 only
  // after C2, and a C2 with no second byte; both stay.
  const Case cases[] = {
      {"empty", "", ""},
      {"ascii blanks", " \t\n\v\f\rkey \r\n", "key"},
      {"only blanks", " \t \n", ""},
      {"inner space stays", "  a b\tc  ", "a b\tc"},
      {"next line and no-break space", "\xC2\x85\xC2\xA0key\xC2\xA0", "key"},
      {"ideographic and em spaces", "\xE3\x80\x80\xE2\x80\x83key\xE2\x80\xA8", "key"},
      {"zero width space is not white space", "\xE2\x80\x8Bkey", "\xE2\x80\x8Bkey"},
      {"non-ascii text kept", "\xC3\xA9t\xC3\xA9 ", "\xC3\xA9t\xC3\xA9"},
      {"invalid byte is not space", "\xA0key\xC2", "\xA0key\xC2"},
  };
  for (const Case& c : cases) EXPECT_EQ(TrimSpace(c.in), c.want) << c.name;
}

TEST(Quote, EscapesLikeMessagesShowUserInput) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"plain", "yes", "\"yes\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"controls", "\n\t\r\x01\x7f", "\"\\n\\t\\r\\x01\\x7f\""},
      {"printable unicode", "\xC3\xA9", "\"\xC3\xA9\""},
      {"line separator", "\xE2\x80\xA8", "\"\\u2028\""},
      {"invalid utf-8", "\xff", "\"\\xff\""},
  };
  for (const Case& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.name;
}

TEST(Sprintf, FormatsLongTexts) {
  // The result is 5003 characters long, so formatting into a smaller fixed buffer would show up as
  // a cut text.
  std::string long_text(5000, 'x');
  EXPECT_EQ(Sprintf("%s-%d", long_text.c_str(), 42), long_text + "-42");
}

TEST(Joined, SeparatesWithACommaAndNoLeadingSeparator) {
  struct Case {
    const char* name;
    std::vector<std::string> in;
    std::string want;
  };
  // In the last row the empty first text must not leave a separator in front: the result is "a, b"
  // and not ", a, b".
  const Case cases[] = {
      {"none", {}, ""},
      {"one", {"a"}, "a"},
      {"several", {"a", "b c", "d"}, "a, b c, d"},
      {"leading empty", {"", "a", "b"}, "a, b"},
  };
  for (const Case& c : cases) EXPECT_EQ(Joined(c.in), c.want) << c.name;
}

}  // namespace
}  // namespace support
