#include "secret/string.hpp"

#include <gtest/gtest.h>

#include <sstream>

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

}  // namespace
}  // namespace secret
