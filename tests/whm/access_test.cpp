// Who may use the page, whether a change comes from the page itself, and
// what of a request the page accepts at all.
#include "whm/access.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/context.hpp"
#include "testing/pipe.hpp"
#include "testing/temp_dir.hpp"
#include "whm/request.hpp"

namespace {

// A user other than root gets in only when the list after their own name holds "all" as a whole
// item. "all-ish" on dave's line does not count, while the spaces around carol's "all" do no harm.
// Root needs no line in the list.
TEST(MayUse, RootAndResellersWithAllOnly) {
  testing_support::TempDir dir;
  std::string resellers = dir.write("resellers",
                                    "alice:list-accts,all,create-acct\n"
                                    "bob:list-accts,create-acct\n"
                                    "carol: all \n"
                                    "dave:allow-addoncreate,all-ish\n"
                                    "eve\n"
                                    "root2:all\n");
  struct Case {
    const char* user;
    bool may;
  };
  // Names are compared whole and by case: "Root" is not root, and root2 gets in through its own
  // line, not by resembling root. "alice:" guards against a lookup that merely searches for text
  // at the start of a line.
  const Case cases[] = {
      {"root", true},  {"alice", true}, {"carol", true}, {"root2", true}, {"bob", false}, {"dave", false},
      {"eve", false},  {"", false},     {"Root", false}, {"mallory", false}, {"alice:", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    EXPECT_EQ(whm::MayUse(c.user, resellers), c.may);
  }
  // Without the file only root gets in.
  EXPECT_TRUE(whm::MayUse("root", dir.path() + "/missing"));
  // Alice has "all" in the list above, so this refusal comes from the missing file alone: an
  // unreadable list grants nothing.
  EXPECT_FALSE(whm::MayUse("alice", dir.path() + "/missing"));
}

TEST(SameOrigin, TheOriginOrElseTheRefererNamesThisWhm) {
  struct Case {
    const char* name;
    // An absent header is nullopt, which differs from the text "null" that browsers send for an
    // opaque origin. That text counts as an origin given, so the Referer beside it is not
    // consulted.
    std::optional<std::string> origin;
    std::optional<std::string> referer;
    std::string host;
    bool https;
    bool same;
  };
  const Case cases[] = {
      {"own origin", "https://server.example:2087", std::nullopt, "server.example:2087", true, true},
      {"host in another case", "https://SERVER.example:2087", std::nullopt, "server.example:2087", true, true},
      {"another site", "https://evil.example", "https://server.example:2087/x", "server.example:2087", true, false},
      {"another port", "https://server.example:2083", std::nullopt, "server.example:2087", true, false},
      {"plain http from outside", "http://server.example:2087", std::nullopt, "server.example:2087", true, false},
      {"null origin", "null", "https://server.example:2087/x", "server.example:2087", true, false},
      {"suffix trick", "https://server.example:2087.evil.example", std::nullopt, "server.example:2087", true, false},
      {"referer without origin", std::nullopt, "https://server.example:2087/cpsess1/cgi/x", "server.example:2087", true,
       true},
      {"referer of another host", std::nullopt, "https://server.example:20870/x", "server.example:2087", true, false},
      {"referer that is only the origin", std::nullopt, "https://server.example:2087", "server.example:2087", true,
       false},
      {"neither", std::nullopt, std::nullopt, "server.example:2087", true, false},
      {"no host header", "https://server.example:2087", std::nullopt, "", true, false},
      {"plain http WHM", "http://server.example:2086", std::nullopt, "server.example:2086", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    whm::Request request;
    request.origin = c.origin;
    request.referer = c.referer;
    request.host = c.host;
    request.https = c.https;
    EXPECT_EQ(whm::SameOrigin(request), c.same);
  }
}

// A token is "/cpsess" and exactly ten digits with nothing after them, so nine digits, eleven
// digits, a closing slash and a final newline all fail. The content type is looser: case is
// ignored and parameters may follow a semicolon, but a longer type name such as "urlencodedx" is
// another type.
TEST(Request, SecurityTokenAndContentType) {
  for (const char* good : {"/cpsess0123456789", "/cpsess9999999999"}) EXPECT_TRUE(whm::ValidSecurityToken(good)) << good;
  for (const char* bad : {"", "/cpsess", "/cpsess012345678", "/cpsess01234567890", "cpsess0123456789",
                          "/cpsess012345678a", "/cpsess0123456789/", "/CPSESS0123456789", "/cpsess0123456789\n"}) {
    EXPECT_FALSE(whm::ValidSecurityToken(bad)) << bad;
  }
  for (const char* form : {"application/x-www-form-urlencoded", "Application/X-WWW-Form-Urlencoded",
                           "application/x-www-form-urlencoded; charset=UTF-8"}) {
    EXPECT_TRUE(whm::FormContentType(form)) << form;
  }
  for (const char* other : {"", "multipart/form-data; boundary=x", "text/plain", "application/json",
                            "application/x-www-form-urlencodedx"}) {
    EXPECT_FALSE(whm::FormContentType(other)) << other;
  }
}

TEST(ReadBody, ReadsExactlyTheLengthGivenAndNoMore) {
  struct Case {
    const char* name;
    std::string input;
    std::string length;
    // False keeps the write end open after the data, so a reader that waited for end of input
    // would run into the deadline instead of returning the body.
    bool closeInput;
    std::string want;  // the body, or the error
    bool ok;
  };
  const std::string big(whm::kMaxBodyBytes + 1, 'a');
  // The length must be plain digits that fit a number: "+3" and the twenty-digit value, beyond 64
  // bits, are treated like a missing length. The bound itself is allowed and one byte more is not.
  // That case sends no input yet expects the size error, so the length is judged before the body
  // is read.
  const Case cases[] = {
      {"exact", "a=1", "3", true, "a=1", true},
      // The web server need not end the input: reading stops at the length.
      {"input left open", "a=1&b=2", "3", false, "a=1", true},
      {"empty", "", "0", false, "", true},
      {"shorter than said", "a=1", "10", true, "the request's body is shorter than its length says", false},
      {"no length", "a=1", "", true, "the request gives no length for its body", false},
      {"signed length", "a=1", "+3", true, "the request gives no length for its body", false},
      {"huge length", "a=1", "99999999999999999999", true, "the request gives no length for its body", false},
      {"over the bound", "", std::to_string(whm::kMaxBodyBytes + 1), true,
       "the request's body is larger than 64 KiB", false},
      {"at the bound", std::string(whm::kMaxBodyBytes, 'b'), std::to_string(whm::kMaxBodyBytes), true,
       std::string(whm::kMaxBodyBytes, 'b'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::Pipe pipe;
    // Writing happens on its own thread because a pipe holds a limited amount: a body at the bound
    // could block the write until ReadBody drains it.
    std::thread writer([&] {
      (void)!write(pipe.writeEnd(), c.input.data(), c.input.size());
      // End of input is what tells ReadBody that "a=1" with length 10 will never be completed.
      if (c.closeInput) pipe.closeWrite();
    });
    support::Result<secret::WipedString> body =
        whm::ReadBody(support::Context::WithTimeout(std::chrono::seconds(20)), pipe.readEnd(), c.length);
    // Join before the assertions: a failed ASSERT returns from the test, and destroying a thread
    // that is still joinable ends the whole program.
    writer.join();
    ASSERT_EQ(body.ok(), c.ok) << (body.ok() ? "" : body.error().message());
    EXPECT_EQ(body.ok() ? std::string(body.value().view()) : body.error().message(), c.want);
  }
}

// Nothing is written and the write end is not closed, so neither data nor end of input arrives and
// only the 50 ms deadline can end the read.
TEST(ReadBody, EndsWithItsContextWhenNothingComes) {
  testing_support::Pipe pipe;
  support::Result<secret::WipedString> body =
      whm::ReadBody(support::Context::WithTimeout(std::chrono::milliseconds(50)), pipe.readEnd(), "3");
  ASSERT_FALSE(body.ok());
  // The deadline is looked for among the error's causes, not in its message; the count is asserted
  // first so that index 0 exists.
  ASSERT_EQ(body.error().causes().size(), 1u);
  EXPECT_TRUE(body.error().causes()[0].is(support::ContextDeadlineExceeded())) << body.error().message();
}

}  // namespace
