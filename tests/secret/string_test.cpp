#include "secret/string.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace secret {
namespace {

TEST(SecretString, RevealGivesTheTextAndEveryDisplayIsRedacted) {
  String s("hunter2-token");
  EXPECT_EQ(s.Reveal(), "hunter2-token");
  EXPECT_EQ(s.display(), "*** REDACTED ***");
  std::ostringstream out;
  out << "key=" << s << " record{" << s << "}";
  EXPECT_EQ(out.str(), "key=*** REDACTED *** record{*** REDACTED ***}");
  EXPECT_EQ(out.str().find("hunter2"), std::string::npos);
}

TEST(SecretString, CopiesKeepTheTextAndMovesEmptyTheSource) {
  String a("abc");
  String b = a;
  EXPECT_EQ(b.Reveal(), "abc");
  String c = std::move(a);
  EXPECT_EQ(c.Reveal(), "abc");
  EXPECT_TRUE(a.empty());  // NOLINT: moved-from state is defined: empty
  String d;
  d = std::move(c);
  EXPECT_EQ(d.Reveal(), "abc");
  EXPECT_TRUE(c.empty());  // NOLINT
  EXPECT_TRUE(String().empty());
}

// Only Reveal() leads to the text: no conversion to a string or a JSON value.
static_assert(!std::is_convertible_v<String, std::string>);
static_assert(!std::is_constructible_v<std::string, String>);
static_assert(!std::is_constructible_v<std::string_view, String>);
static_assert(!std::is_constructible_v<nlohmann::json, String>);
static_assert(!std::is_constructible_v<nlohmann::ordered_json, String>);

}  // namespace
}  // namespace secret
