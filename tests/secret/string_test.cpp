#include "secret/string.hpp"

#include <gtest/gtest.h>
#include <string.h>

#include <nlohmann/json.hpp>

#include <functional>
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

// A short text, such as a std::string keeps inside itself: a moved-from
// value keeps no copy of it in its own object, and the value that has it
// keeps it outside its object.
TEST(SecretString, AMovedFromValueKeepsNoCopyInsideItself) {
  static constexpr std::string_view kText = "hunter2";
  // A std::string moved from overwrites only the first byte of what it keeps
  // inside itself.
  auto objectHolds = [](const String& s) {
    std::string_view rest = kText.substr(1);
    return memmem(&s, sizeof s, rest.data(), rest.size()) != nullptr;
  };
  auto storedInside = [](const String& s) {
    const char* self = reinterpret_cast<const char*>(&s);
    const char* data = s.Reveal().data();
    return !(std::less<const char*>()(data, self) || std::greater_equal<const char*>()(data, self + sizeof s));
  };
  struct Case {
    const char* name;
    std::function<String(String& from)> move;
  };
  const Case cases[] = {
      {"moved by construction", [](String& from) { return String(std::move(from)); }},
      {"moved by assignment over a value",
       [](String& from) {
         String to("other");
         to = std::move(from);
         return to;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    String from{std::string(kText)};
    String to = c.move(from);
    EXPECT_EQ(to.Reveal(), kText);
    EXPECT_FALSE(storedInside(to));
    EXPECT_TRUE(from.empty());  // NOLINT: the moved-from state is defined: empty
    EXPECT_FALSE(objectHolds(from));
  }
}

// Only Reveal() leads to the text: no conversion to a string or a JSON value.
static_assert(!std::is_convertible_v<String, std::string>);
static_assert(!std::is_constructible_v<std::string, String>);
static_assert(!std::is_constructible_v<std::string_view, String>);
static_assert(!std::is_constructible_v<nlohmann::json, String>);
static_assert(!std::is_constructible_v<nlohmann::ordered_json, String>);

}  // namespace
}  // namespace secret
