// Form-encoded queries: reading, writing, and the delivery of a code value.
#include <gtest/gtest.h>

#include <string>

#include "url/url.hpp"

namespace url {
namespace {

TEST(ParseQuery, ReadsNamesAndValuesInOrder) {
  struct Case {
    const char* name;
    std::string raw;
    Query want;
  };
  // Pieces are split at "&" alone. In "a=1;b=2&c=3" the whole piece "a=1;b=2" is dropped, so
  // neither a nor b is read. A written "+" becomes a space while "%2B" becomes a plus sign, so
  // "%2B%2f+x%20y" reads as "+/ x y".
  const Case cases[] = {
      {"empty", "", {}},
      {"pairs", "b=2&a=1", {{"a", {"1"}}, {"b", {"2"}}}},
      {"values of one name keep order", "code=x&a=1&code=y", {{"a", {"1"}}, {"code", {"x", "y"}}}},
      {"empty pieces skipped", "&&a=1&", {{"a", {"1"}}}},
      {"no equals sign gives empty value", "flag&a=", {{"a", {""}}, {"flag", {""}}}},
      {"split at the first equals sign", "a=b=c", {{"a", {"b=c"}}}},
      {"form decoding", "n+m=%2B%2f+x%20y", {{"n m", {"+/ x y"}}}},
      {"piece with semicolon dropped", "a=1;b=2&c=3", {{"c", {"3"}}}},
      {"bad escape in value dropped", "a=%zz&b=1", {{"b", {"1"}}}},
      {"bad escape in name dropped", "%4=1&b=1", {{"b", {"1"}}}},
      {"cut escape dropped", "a=1%", {}},
  };
  // There is no error to check: a piece that cannot be decoded is left out and the rest is still
  // read.
  for (const Case& c : cases) EXPECT_EQ(parseQuery(c.raw), c.want) << c.name;
}

TEST(EncodeQuery, WritesNamesInByteOrderAndValuesInOrder) {
  struct Case {
    const char* name;
    Query query;
    std::string want;
  };
  // Byte order puts upper case first: B is 0x42 and a is 0x61, so B=3 comes before a=1.
  const Case cases[] = {
      {"empty", {}, ""},
      {"sorted names", {{"b", {"2"}}, {"a", {"1"}}, {"B", {"3"}}}, "B=3&a=1&b=2"},
      {"several values", {{"code", {"x", "y"}}}, "code=x&code=y"},
      {"empty value", {{"a", {""}}}, "a="},
      {"names and values escaped", {{"a b&", {"=?/"}}}, "a+b%26=%3D%3F%2F"},
  };
  for (const Case& c : cases) EXPECT_EQ(encodeQuery(c.query), c.want) << c.name;
}

TEST(QueryEscape, KeepsOnlyUnreservedBytes) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  // Escaping goes byte by byte with upper-case hex digits, so the two bytes C3 A9 give "%C3%A9". A
  // space becomes "+", and a plus sign has to become "%2B" or it would read back as a space.
  const Case cases[] = {
      {"unreserved", "aZ09-_.~", "aZ09-_.~"},
      {"challenge symbols", "+/= a", "%2B%2F%3D+a"},
      {"reserved", "$&,:;?@#%", "%24%26%2C%3A%3B%3F%40%23%25"},
      {"non-ascii and controls", "\xC3\xA9\n\x7f", "%C3%A9%0A%7F"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(queryEscape(c.in), c.want) << c.name;
}

// The key delivery adds the challenge as one more "code" value to the
// callback's own query and writes the query back in order.
TEST(Query, AddsCodeToCallbackQuery) {
  struct Case {
    const char* name;
    std::string callback;
    std::string challenge;
    std::string want;
  };
  const Case cases[] = {
      {"sorted with code last", "https://p.example/cb?b=2&a=1", "X", "https://p.example/cb?a=1&b=2&code=X"},
      {"existing code first", "https://p.example/cb?code=x", "y", "https://p.example/cb?code=x&code=y"},
      {"challenge encoded", "https://p.example/cb", "+/= a", "https://p.example/cb?code=%2B%2F%3D+a"},
      {"fragment and path kept", "https://u@p.example:8443/a%2Fb?z=1#f", "c",
       "https://u@p.example:8443/a%2Fb?code=c&z=1#f"},
  };
  for (const Case& c : cases) {
    support::Result<Url> parsed = Url::parse(c.callback);
    ASSERT_TRUE(parsed.ok()) << c.name;
    Url url = parsed.value();
    Query query = url.query();
    // Creates the entry when the callback has no code yet. Otherwise the challenge goes behind the
    // values already there, which is why back() finds it below.
    query["code"].push_back(c.challenge);
    url.rawQuery = secret::WipedString(encodeQuery(query));
    EXPECT_EQ(url.text(), c.want) << c.name;
    EXPECT_EQ(url.query()["code"].back(), c.challenge) << c.name;
    // The "&" ties the search to the place of the value. For the challenge c, a search without it
    // would also match the first letter of the name "code".
    EXPECT_EQ(url.display().find(queryEscape(c.challenge) + "&"), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace url
