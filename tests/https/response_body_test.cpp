// What the transport keeps of a body, fed in chunks as libcurl hands them
// over, and where it stops reading.
#include "https/response_body.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace https {
namespace {

constexpr std::size_t kCap = 16;

struct Fed {
  std::size_t taken = 0;  // chunks taken before the body said "enough" (all of them if it never did)
  std::string text;
  bool cut = false;
};

Fed feed(BodyUse use, const std::vector<std::string>& chunks) {
  ResponseBody body(use, kCap);
  Fed fed;
  for (const std::string& chunk : chunks) {
    if (!body.take(chunk)) break;
    ++fed.taken;
  }
  fed.text = body.text();
  fed.cut = body.cut();
  return fed;
}

TEST(ResponseBodyTest, KeepsNoMoreThanItsUseNeeds) {
  struct Case {
    const char* name;
    BodyUse use;
    std::vector<std::string> chunks;
    std::size_t taken;
    std::string text;
    bool cut;
  };
  const Case cases[] = {
      {"nothing is read", BodyUse::kNone, {"{}"}, 0, "", false},

      {"a refusal under the cap is kept whole", BodyUse::kUpToCap, {"bad ", "request"}, 2, "bad request", false},
      {"a refusal of exactly the cap is not cut", BodyUse::kUpToCap, {"0123456789", "abcdef"}, 2, "0123456789abcdef",
       false},
      {"a refusal past the cap is cut in its chunk", BodyUse::kUpToCap, {"0123456789", "abcdefXYZ", "more"}, 1,
       "0123456789abcdef", true},
      {"a chunk after the cap is reached cuts", BodyUse::kUpToCap, {"0123456789abcdef", "X"}, 1, "0123456789abcdef",
       true},

      {"a value and its chunk are taken whole", BodyUse::kFirstJsonValue, {R"({"a":1} trailing)"}, 1, R"({"a":1})",
       false},
      {"a value over several chunks", BodyUse::kFirstJsonValue, {R"( {"a")", R"(:[1,)", R"(2]}  )"}, 3,
       R"( {"a":[1,2]})", false},
      {"a chunk after the value ends the reading", BodyUse::kFirstJsonValue, {R"({"a":1})", "\n"}, 1, R"({"a":1})",
       false},
      {"an invalid value ends the reading at its fault", BodyUse::kFirstJsonValue, {"<html>", "rest"}, 0, "<", false},
      {"a value past the cap is cut", BodyUse::kFirstJsonValue, {R"({"a":"0123456789)", R"(abcdef"})"}, 1,
       R"({"a":"0123456789)", true},
      {"a value of exactly the cap is complete", BodyUse::kFirstJsonValue, {R"({"a":"01234567")", "}"}, 2,
       R"({"a":"01234567"})", false},
      {"an empty body keeps nothing", BodyUse::kFirstJsonValue, {}, 0, "", false},

      {"a drained body keeps nothing", BodyUse::kDrained, {"moved ", "here"}, 2, "", false},
      {"a drained body stops at the cap", BodyUse::kDrained, {"0123456789", "abcdefXYZ"}, 1, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fed fed = feed(c.use, c.chunks);
    EXPECT_EQ(fed.taken, c.taken);
    EXPECT_EQ(fed.text, c.text);
    EXPECT_EQ(fed.cut, c.cut);
  }
}

// A body without end, handed over in libcurl's usual 16 KB pieces, is read
// no further than the real cap.
TEST(ResponseBodyTest, StopsAnEndlessBodyAtTheCap) {
  const std::string piece(16 * 1024, 'e');
  for (BodyUse use : {BodyUse::kUpToCap, BodyUse::kDrained}) {
    SCOPED_TRACE(static_cast<int>(use));
    ResponseBody body(use);
    std::size_t offered = 0;
    while (body.take(piece)) {
      offered += piece.size();
      ASSERT_LE(offered, kMaxKeptBody) << "still reading past the cap";
    }
    EXPECT_TRUE(body.cut());
    EXPECT_EQ(body.text().size(), use == BodyUse::kUpToCap ? kMaxKeptBody : 0u);
  }
}

}  // namespace
}  // namespace https
