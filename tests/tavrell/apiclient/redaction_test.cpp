// Secrets in the forms a platform may echo them in, kept out of texts and
// errors while the rest of the text stays as it was.
#include "tavrell/apiclient/redaction.hpp"

#include <gtest/gtest.h>

#include "support/context.hpp"
#include "tavrell/apiclient/errors.hpp"

namespace apiclient {
namespace {

// A std::string, so the tables below can join it to literals with +.
const std::string R(secret::kRedacted);

// Builds a redactor that knows all the given secrets, for tests that use one set throughout.
Redactor redactorOf(std::initializer_list<const char*> secrets) {
  Redactor redactor;
  for (const char* s : secrets) redactor.add(secret::String(s));
  return redactor;
}

TEST(RedactorTest, ReplacesEachFormOfEachSecret) {
  struct Case {
    const char* name;
    std::vector<const char*> secrets;
    std::string text;
    std::string want;
  };
  // Two rows depend on how matches combine. In xabcdefx the secrets cover characters 1 to 4 and 3
  // to 6, so one mark must replace 1 to 6; replacing abcd alone would leave ef behind. Likewise,
  // replacing tok before root:tok would leave root: in the text.
  const Case cases[] = {
      {"raw, every occurrence", {"k3y"}, "Bearer k3y and k3y again", "Bearer " + R + " and " + R + " again"},
      {"form-encoded, as a query carries it", {"a+b/c= d"}, "code=a%2Bb%2Fc%3D+d&x=1", "code=" + R + "&x=1"},
      {"JSON-escaped as this client writes it", {"root:<t&k>"}, R"({"api_key":"root:\u003ct\u0026k\u003e"})",
       R"({"api_key":")" + R + R"("})"},
      {"JSON-escaped plainly", {"root:<t\"k>"}, R"({"api_key":"root:<t\"k>"})", R"({"api_key":")" + R + R"("})"},
      {"JSON-escaped with slashes", {"a/b"}, R"({"echo":"a\/b"})", R"({"echo":")" + R + R"("})"},
      {"a secret inside another goes with it", {"tok", "root:tok"}, "key root:tok, alone tok",
       "key " + R + ", alone " + R},
      {"secrets that overlap go as one", {"abcd", "cdef"}, "xabcdefx", "x" + R + "x"},
      {"percent-encoded with lower-case digits", {"a+b/c"}, "code=a%2bb%2Fc&x=1", "code=" + R + "&x=1"},
      {"percent-encoded where no encoding is needed", {"ab"}, "%61%62", R},
      {"any character as a JSON escape", {"a+b"}, R"({"m":"\u0061\u002Bb"})", R"({"m":")" + R + R"("})"},
      {"JSON's short escapes", {"a\"\\\n\t"}, R"({"m":"a\"\\\n\u0009"})", R"({"m":")" + R + R"("})"},
      {"a character beyond U+FFFF as a surrogate pair", {"k\xF0\x9F\x94\x91"}, R"("k\ud83d\uDD11")",
       "\"" + R + "\""},
      {"a percent-encoded query inside a JSON string", {"a/b"}, R"("a\u00252Fb")", "\"" + R + "\""},
      {"a JSON string inside a query, its escapes percent-encoded", {"a/b c"},
       "q=%5Cu0061%5C%2Fb%5cu0020%5C%75%30%30%36%33&x", "q=" + R + "&x"},
      {"a form that decodes to another text is kept", {"a+b"}, "a%2Cb a\\\\u002Bb", "a%2Cb a\\\\u002Bb"},
      {"text without secrets is unchanged", {"k3y"}, "nothing to see \xff\n", "nothing to see \xff\n"},
      {"an empty secret adds nothing", {""}, "abc", "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new redactor for each row, since a secret left from an earlier row could change the result
    // of a later one.
    Redactor redactor;
    for (const char* s : c.secrets) redactor.add(secret::String(s));
    EXPECT_EQ(redactor.apply(c.text), c.want);
  }
}

// applyCut is for a text whose end is missing: a tail that could be the beginning of a secret, in
// plain or encoded form, is replaced although the match is incomplete.
TEST(RedactorTest, ATextCutShortLosesTheStartOfASecretAtItsEnd) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  Redactor redactor = redactorOf({"s3cret-key"});
  const Case cases[] = {
      {"the start of the secret at the end", "body ... s3cr", "body ... " + R},
      {"the start of a form at the end", "code=s3c", "code=" + R},
      {"a whole secret and then its start", "s3cret-key s3", R + " " + R},
      {"no start of a secret at the end", "body ... x", "body ... x"},
      {"the start of an escape of its first character", "body ... \\u00", "body ... " + R},
      {"an encoded start", "body ... %73%33c", "body ... " + R},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(redactor.applyCut(c.text), c.want);
  }
  // The same text through apply stays whole, because a partial match counts only where the text is
  // known to be cut.
  EXPECT_EQ(redactor.apply("body ... s3cr"), "body ... s3cr") << "a whole text keeps its end";
}

TEST(RedactorTest, AnHttpErrorKeepsItsKindAndFieldsAndTheSecrets) {
  Redactor redactor = redactorOf({"k3y"});
  // The final true marks the message as cut, so the k3 at its end must go as well as the whole k3y
  // before it. The secret also stands in the path, which is redacted separately.
  support::Error err = MakeHTTPError("echo: Bearer k3y ... k3", 400, "POST", "https://h/cb/k3y?code=x", true);

  support::Error shown = redactor.apply(err);

  // The type must survive redaction, because callers read the status from the HTTPError and not
  // from the text.
  const HTTPError* refusal = shown.as<HTTPError>();
  ASSERT_NE(refusal, nullptr);
  EXPECT_EQ(refusal->Message, "echo: Bearer " + R + " ... " + R);
  EXPECT_EQ(refusal->Path, "https://h/cb/" + R + "?code=x");
  EXPECT_EQ(refusal->StatusCode, 400);
  EXPECT_EQ(refusal->Method, "POST");
  EXPECT_TRUE(refusal->MessageCut);
  // Redacted is called on the error itself, with no redactor at hand, so text decoded later from
  // the message can still be cleared of the secrets.
  EXPECT_EQ(refusal->Redacted("decoded k3y"), "decoded " + R) << "it carries the secrets for what is decoded";
}

TEST(RedactorTest, AnotherErrorWithASecretBecomesItsRedactedText) {
  Redactor redactor = redactorOf({"k3y"});
  support::Error inner = support::Error::New("host k3y.example not found");
  // The secret stands both in the wrapper's prefix and in the cause. The wrapped message joins the
  // two, so two marks are expected in the one text.
  support::Error err = support::Error::Wrap("Post \"https://k3y.example/\": ", inner);
  support::Error clean = support::Error::Wrap("Post \"https://h/\": ", support::ContextCanceled());

  support::Error shown = redactor.apply(err);

  EXPECT_EQ(shown.message(), "Post \"https://" + R + ".example/\": host " + R + ".example not found");
  EXPECT_TRUE(shown.causes().empty()) << "a cause would still show the secret";
  // Returned unchanged, the error keeps its cause, and a caller can still recognise the cancelled
  // context.
  EXPECT_TRUE(redactor.apply(clean).is(clean)) << "an error without secrets stays the same value";
}

}  // namespace
}  // namespace apiclient
