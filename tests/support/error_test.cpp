/*
 * Checks that an error can be wrapped, searched by payload type and compared, and that a caught
 * exception turns into one with a fixed text. Errors are made from a text or from a payload, and
 * Wrap puts a prefix in front while keeping the inner error as a cause. The search then goes down
 * through those causes, so the tests plant payloads with known ids and look at which one comes
 * back. Result is covered as the carrier of either a value or such an error.
 */
#include "support/error.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

#include "tavrell/apiclient/errors.hpp"

namespace support {
namespace {

class Marker : public ErrorPayload {
 public:
  explicit Marker(int id) : id(id) {}
  std::string text() const override { return "marker " + std::to_string(id); }
  int id;
};

TEST(Error, OkIsTheEmptyValue) {
  Error ok;
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(ok.message(), "");
  EXPECT_EQ(ok.find<Marker>(), nullptr);
}

TEST(Error, WrapAddsContextAndKeepsTheCause) {
  Error inner = Error::Make<Marker>(7);
  Error outer = Error::Wrap("create api token: ", inner);
  EXPECT_EQ(outer.message(), "create api token: marker 7");
  ASSERT_NE(outer.find<Marker>(), nullptr);
  EXPECT_EQ(outer.find<Marker>()->id, 7);
  // as() looks at the outermost payload alone, which here is the wrapper, while find() also goes
  // down to the cause.
  EXPECT_EQ(outer.as<Marker>(), nullptr);
}

TEST(Error, FindSearchesEachCauseInOrderDepthFirst) {
  // A payload wrapping several errors, like a join.
  class Joined : public ErrorPayload {
   public:
    std::string text() const override { return "joined"; }
    const std::vector<Error>& causes() const override { return causes_; }

   private:
    // The first cause holds no Marker, so the search must back out of it and go on. Marker 2 lies
    // one level deeper than Marker 3 but comes earlier, so depth-first order gives 2 where
    // breadth-first would give 3.
    std::vector<Error> causes_ = {Error::Wrap("a: ", Error::New("plain")),
                                  Error::Wrap("b: ", Error::Make<Marker>(2)), Error::Make<Marker>(3)};
  };
  Error err = Error::Wrap("top: ", Error::Make<Joined>());
  ASSERT_NE(err.find<Marker>(), nullptr);
  EXPECT_EQ(err.find<Marker>()->id, 2);
}

TEST(Error, TypedHTTPErrorIsFoundThroughWrapping) {
  Error err = Error::Wrap("context: ", apiclient::MakeHTTPError("", 400, "POST", "https://x/y"));
  const auto* http = err.find<apiclient::HTTPError>();
  ASSERT_NE(http, nullptr);
  EXPECT_EQ(http->StatusCode, 400);
  EXPECT_EQ(err.message(), "context: Tavrell API request failed: [POST https://x/y] => 400");
}

TEST(Error, IsComparesIdentityNotText) {
  Error a = Error::New("same");
  Error b = Error::New("same");
  // A copy keeps the identity of its source, while two errors made separately from the same text
  // stay different. Two empty errors do not match either.
  Error copy = a;
  EXPECT_TRUE(copy.is(a));
  EXPECT_FALSE(b.is(a));
  EXPECT_FALSE(Error().is(Error()));
}

TEST(Result, HoldsAValueOrAnError) {
  Result<int> good = 5;
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(good.value(), 5);
  Result<int> bad = Error::New("boom");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "boom");
}

// An exception's own text may quote input, secrets included: only fixed
// texts come out.
TEST(Error, AnExceptionBecomesAFixedText) {
  struct Case {
    const char* name;
    std::function<void()> throwIt;
    std::string want;
  };
  // bad_array_new_length derives from bad_alloc, so both give the same text. The thrown int has no
  // what() to ask, so it needs a catch-all.
  const Case cases[] = {
      {"out of memory", [] { throw std::bad_alloc(); }, "out of memory"},
      {"an array too long", [] { throw std::bad_array_new_length(); }, "out of memory"},
      {"a text that quotes input", [] { throw std::runtime_error("parse 'tvr-secret-key' failed"); }, "internal error"},
      {"not an exception class", [] { throw 42; }, "internal error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Error err;
    try {
      c.throwIt();
    } catch (...) {
      // The call has to stay inside the handler, since there is no current exception once the
      // handler is left.
      err = Error::FromCurrentException();
    }
    EXPECT_EQ(err.message(), c.want);
  }
}

}  // namespace
}  // namespace support
