// The page's form reader: what a browser sends reads back field by field,
// and anything else is refused with a reason that quotes no value (the key
// is one).
#include "whm/form.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Flattens a form into plain pairs that compare and print easily. Order and repeats survive, so a
// test notices a field that moved or was added.
Fields fieldsOf(const whm::Form& form) {
  Fields out;
  for (const whm::FormField& field : form.fields()) out.emplace_back(field.name, std::string(field.value.view()));
  return out;
}

TEST(ParseForm, ReadsWhatBrowsersSend) {
  struct Case {
    const char* name;
    std::string encoded;
    Fields want;
  };
  // Fields are split at "&" and at the first "=" before escapes are decoded, so "%26" and "%3D"
  // stay part of the value, as does a later raw "=". A plus becomes a space but "%2B" stays a
  // plus: "a+b%2Bc" reads "a b+c". An empty body is a form without fields, not an error.
  const Case cases[] = {
      {"empty", "", {}},
      {"one field", "action=connect", {{"action", "connect"}}},
      {"empty value", "server_guid=", {{"server_guid", ""}}},
      {"plus is a space, escapes are bytes", "api_key=a+b%2Bc%26d%3De%25%C3%BC",
       {{"api_key", "a b+c&d=e%\xC3\xBC"}}},
      {"lower-case hex", "k=%2f%3a", {{"k", "/:"}}},
      {"order kept", "cp_security_token=%2Fcpsess0123456789&action=disconnect",
       {{"cp_security_token", "/cpsess0123456789"}, {"action", "disconnect"}}},
      {"one trailing ampersand", "view=check&", {{"view", "check"}}},
      {"line breaks a textarea sends", "note=a%0D%0Ab%09c", {{"note", "a\r\nb\tc"}}},
      {"equals sign inside the value", "k=a=b", {{"k", "a=b"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::Result<whm::Form> form = whm::ParseForm(c.encoded);
    ASSERT_TRUE(form.ok()) << form.error().message();
    EXPECT_EQ(fieldsOf(form.value()), c.want);
  }
}

TEST(ParseForm, RefusesAnythingElseWithoutQuotingAValue) {
  // Stands in for a key inside the malformed inputs, so that a leak into an error message can be
  // searched for.
  const std::string secret = "S3CRET";
  struct Case {
    const char* name;
    std::string encoded;
    std::string reason;
  };
  // A message may quote a field's name once that name has passed the character check; text without
  // "=" could itself be the key and is not repeated. Names are checked as sent, so "api%5Fkey"
  // fails although it would decode to "api_key". A repeated name is refused rather than letting
  // the first or last value win. An empty pair is tolerated only as one trailing "&", not between
  // fields.
  const Case cases[] = {
      {"escape without digits", "api_key=" + secret + "%zz", "the field \"api_key\" is not properly encoded"},
      {"escape cut short", "api_key=" + secret + "%4", "the field \"api_key\" is not properly encoded"},
      {"escape at the end", "api_key=" + secret + "%", "the field \"api_key\" is not properly encoded"},
      {"NUL", "api_key=" + secret + "%00", "the field \"api_key\" is not properly encoded"},
      {"escape", "api_key=" + secret + "%1B", "the field \"api_key\" is not properly encoded"},
      {"raw control byte", "api_key=" + secret + "\x01", "the field \"api_key\" is not properly encoded"},
      {"no equals sign", secret, "a field without \"=\""},
      {"empty name", "=" + secret, "a field without a name"},
      {"empty pair inside", "a=1&&b=2", "a field without \"=\""},
      {"name with capitals", "Api_Key=" + secret, "a field name that is not lower-case letters, digits and \"_\""},
      {"name escaped", "api%5Fkey=" + secret, "a field name that is not lower-case letters, digits and \"_\""},
      {"name given twice", "action=connect&action=disconnect", "the field \"action\" given twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::Result<whm::Form> form = whm::ParseForm(c.encoded);
    ASSERT_FALSE(form.ok());
    EXPECT_EQ(form.error().message(), c.reason);
    // Keeps the rule in force even if the expected texts above are reworded.
    EXPECT_EQ(form.error().message().find(secret), std::string::npos);
  }
}

TEST(ParseForm, FindsFieldsByName) {
  support::Result<whm::Form> form = whm::ParseForm("api_key=k&allow_unsecure=1");
  ASSERT_TRUE(form.ok());
  // Must stop the test on null, since the next line dereferences the pointer.
  ASSERT_NE(form.value().find("api_key"), nullptr);
  EXPECT_EQ(form.value().find("api_key")->view(), "k");
  EXPECT_EQ(form.value().text("allow_unsecure"), "1");
  EXPECT_EQ(form.value().find("server_guid"), nullptr);
  // text() gives "" for a missing field, the same as for one sent empty; only find() tells the two
  // apart, by returning null.
  EXPECT_EQ(form.value().text("server_guid"), "");
}

}  // namespace
