// The JSON object reader every decoder uses: member matching, the faults it
// reports and their places, syntax and nesting judged before any tree is
// built.
#include "json/reader.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/format.hpp"
#include "testing/freed_blocks.hpp"

namespace json {
namespace {

using testing_support::FreedBlockWatch;

// A record of two fields whose names differ only in letter case, and a
// third: enough to see which handler a member name reaches.
struct Record {
  std::vector<std::string> log;  // "<field>=<value>" in the order handled
};

// The position of a field in this list matters: a member name that equals no field exactly goes to
// the first field that matches it in another letter case, so "nAmE" lands on "name" because that
// entry stands before "NAME". Swapping the two changes what the tests below must expect.
support::Error readRecord(const Node& node, Record& r) {
  // Makes one handler for a field. The handler keeps a reference to r and a copy of the pointer to
  // the name, which is fine here because the names are string literals and the handlers run before
  // readRecord returns.
  auto field = [&r](const char* name) {
    return [&r, name](const Node& v) {
      std::string text;
      // The string is new on each call, so a null, which leaves its target alone, is logged as
      // "name=" with nothing after the sign. The entry is pushed before the error is returned, so
      // a handler that ran leaves a trace even when its read fails.
      support::Error err = v.readString(text);
      r.log.push_back(std::string(name) + "=" + text);
      return err;
    };
  };
  return node.readObject({{"name", field("name")}, {"NAME", field("NAME")}, {"other_field", field("other_field")}});
}

TEST(ReadObject, MatchesMembersByNameNeverByPosition) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> want;
  };
  // Each text is checked against the handlers it must reach and their order. In the case with
  // unknown members, the "name" inside the list under "x" belongs to a deeper object, while "name
  // " and "nam" differ from the field by one character; none of the three may reach a handler, so
  // the log holds just "name=ok".
  const Case cases[] = {
      {"exact names", R"({"NAME":"b","name":"a"})", {"NAME=b", "name=a"}},
      {"other letter case goes to the first field equal regardless of case", R"({"Name":"x","nAmE":"y"})",
       {"name=x", "name=y"}},
      {"exact name beats an earlier field", R"({"NAME":"x"})", {"NAME=x"}},
      {"order in the document, not in the record", R"({"OTHER_FIELD":"1","name":"2"})",
       {"other_field=1", "name=2"}},
      {"the later of two members comes last", R"({"name":"first","name":"second"})", {"name=first", "name=second"}},
      {"a name that comes twice keeps both places", R"({"name":"a","Name":"b","name":"c"})",
       {"name=a", "name=b", "name=c"}},
      {"unknown members of any kind are skipped", R"({"x":[{"name":1}],"name ":2,"nam":"3","name":"ok"})",
       {"name=ok"}},
      {"null reaches the handler", R"({"name":null})", {"name="}},
      {"null object reads nothing", "null", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record r;
    support::Error err = ReadWhole(c.text, [&r](const Node& root) { return readRecord(root, r); });
    // Stops at a failed read, since comparing a log that is only partly filled would bury the real
    // message under a second failure.
    ASSERT_TRUE(err.ok()) << err.message();
    EXPECT_EQ(r.log, c.want);
  }
}

// A body shaped like the platform's validation errors, read strictly.
support::Error readBody(const Node& root) {
  // Each level passes the error of the level below it upwards, and the place of the fault is put
  // together from the member names and list indexes on the way. An empty field list, as used for
  // "params", still demands an object but takes no interest in its members.
  return root.readObject({
      {"type", [](const Node& v) { std::string s; return v.readString(s); }},
      {"errors",
       [](const Node& list) {
         return list.readArray([](const Node& entry) {
           return entry.readObject({
               {"params", [](const Node& p) { return p.readObject({}); }},
               {"tags", [](const Node& t) {
                  // The decoded tag is thrown away; the read is there so that an element which is
                  // no string gives a fault with two indexes in its place, such as
                  // errors[0].tags[1].
                  return t.readArray([](const Node& tag) { std::string s; return tag.readString(s); });
                }},
           });
         });
       }},
  });
}

TEST(ReadObject, ReportsWhereAValueHasTheWrongKind) {
  struct Case {
    const char* name;
    std::string text;
    // Path from the root, with list indexes counted from zero. It is empty for the root itself,
    // which the message then calls "the top level".
    std::string where;
    std::string expected;
    Kind found;
    std::string message;
  };
  // Take {"errors":[{},{"params":[1]}]}: element 0 has no members and passes, element 1 hands its
  // array to a handler that wants an object, and the fault names errors[1].params. The path uses
  // the name of the field, not the spelling in the document, so "TYPE" is reported as type.
  const Case cases[] = {
      {"the whole value", "[]", "", "an object", Kind::kArray, "expected an object at the top level, found an array"},
      {"a member", R"({"type":5})", "type", "a string", Kind::kNumber, "expected a string at type, found a number"},
      {"a member in another letter case is named by its field", R"({"TYPE":true})", "type", "a string",
       Kind::kBoolean, "expected a string at type, found a boolean"},
      {"an element of a list", R"({"errors":[{},{},"x"]})", "errors[2]", "an object", Kind::kString,
       "expected an object at errors[2], found a string"},
      {"inside an element", R"({"errors":[{},{"params":[1]}]})", "errors[1].params", "an object", Kind::kArray,
       "expected an object at errors[1].params, found an array"},
      {"an element of a list inside an element", R"({"errors":[{"tags":["a",{}]}]})", "errors[0].tags[1]",
       "a string", Kind::kObject, "expected a string at errors[0].tags[1], found an object"},
      {"a list", R"({"errors":{}})", "errors", "an array", Kind::kObject,
       "expected an array at errors, found an object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::Error err = ReadWhole(c.text, readBody);
    // The pointer is null when the error is of another type or there is none, so the assertion has
    // to come before the fields are compared.
    const Fault* fault = err.as<Fault>();
    ASSERT_NE(fault, nullptr) << err.message();
    EXPECT_EQ(fault->problem, Fault::Problem::kWrongKind);
    EXPECT_EQ(fault->where, c.where);
    EXPECT_EQ(fault->expected, c.expected);
    EXPECT_EQ(fault->found, c.found);
    EXPECT_EQ(err.message(), c.message);
  }
}

// A null is no fault for a string, an array or an object. The string target keeps the value it
// had, the element handler is not called, and the error that the "x" handler would return does not
// appear. Starting text at "kept" tells an untouched target from one that was cleared.
TEST(ReadObject, LeavesNullToTheReader) {
  std::string text = "kept";
  bool elementSeen = false;
  support::Error err = ReadWhole(R"({"s":null,"a":null,"o":null})", [&](const Node& root) {
    return root.readObject({
        {"s", TextInto(text)},
        {"a", [&](const Node& v) { return v.readArray([&](const Node&) { elementSeen = true; return support::Error(); }); }},
        {"o", [](const Node& v) { return v.readObject({{"x", [](const Node&) { return support::Error::New("read"); }}}); }},
    });
  });
  EXPECT_TRUE(err.ok()) << err.message();
  EXPECT_EQ(text, "kept");
  EXPECT_FALSE(elementSeen);
}

TEST(ReadObject, NamesEveryKindTheSameWay) {
  struct Case {
    const char* text;
    const char* found;
  };
  // Whole and fractional numbers must share one name, and so must true and false, so that messages
  // do not depend on how a value is stored.
  const Case cases[] = {
      {"{}", "an object"}, {"[]", "an array"},   {R"("")", "a string"}, {"1", "a number"},
      {"-1.5", "a number"}, {"true", "a boolean"}, {"false", "a boolean"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The handler calls wrongKind itself, so the wording is tested for kinds that a normal read
    // would have accepted.
    support::Error err = ReadWhole(c.text, [](const Node& root) { return root.wrongKind("a thing"); });
    EXPECT_EQ(err.message(), std::string("expected a thing at the top level, found ") + c.found);
  }
  EXPECT_EQ(KindName(Kind::kNull), "null");
}

// The error crosses two nested readObject calls. Neither may wrap it or turn it into a Fault, or
// callers could no longer recognise their own errors with is().
TEST(ReadObject, ReturnsAHandlersOwnFailureAsItIs) {
  support::Error own = support::Error::New("parse callback url x: bad");
  support::Error err = ReadWhole(R"({"data":{"callback_url":"x"}})", [&own](const Node& root) {
    return root.readObject({{"data", [&own](const Node& data) {
                               return data.readObject({{"callback_url", [&own](const Node&) { return own; }}});
                             }}});
  });
  EXPECT_TRUE(err.is(own));
}

struct SyntaxCase {
  const char* name;
  std::string text;
  Fault::Problem problem;
  // Counted in bytes from zero, with leading white space included. For input that is empty or cut
  // short it equals the length of the input.
  std::size_t offset;
  std::string message;
};

// A helper that uses ASSERT_NE has to return void, and the assertion leaves just this function:
// the loop of the caller goes on with its next case.
void expectSyntaxFault(const SyntaxCase& c, const support::Error& err) {
  const Fault* fault = err.as<Fault>();
  ASSERT_NE(fault, nullptr) << err.message();
  EXPECT_EQ(fault->problem, c.problem);
  EXPECT_EQ(fault->offset, c.offset);
  EXPECT_EQ(err.message(), c.message);
}

// Accepts a node without looking at it, so a fault seen in a test that uses it comes from the
// reader's own checks and not from a handler.
support::Error readAnything(const Node&) { return support::Error(); }

TEST(ReadWhole, TakesExactlyOneValueWithWhiteSpaceAround) {
  const std::size_t cap = static_cast<std::size_t>(kMaxNesting);
  // The lone surrogate is reported at 8, the closing quote, because that is where the second half
  // of the pair had to begin. A number out of range is reported at its first byte, 1 for [1e400].
  // With cap + 1 opening brackets, the first one too many has index cap, and a blank in front
  // moves it to cap + 1. Texts with a NUL byte give their length, as std::string would otherwise
  // stop at that byte.
  const SyntaxCase cases[] = {
      {"empty", "", Fault::Problem::kEmpty, 0, "the JSON input is empty"},
      {"white space only", " \n", Fault::Problem::kEmpty, 2, "the JSON input is empty"},
      {"cut short", R"({"a":[1,)", Fault::Problem::kCutShort, 8, "the JSON input ends before its value is complete"},
      {"not JSON", "Usage: x", Fault::Problem::kInvalid, 0, "invalid JSON at byte offset 0"},
      {"byte order mark", "\xEF\xBB\xBF{}", Fault::Problem::kInvalid, 0, "invalid JSON at byte offset 0"},
      {"second value", "{} {}", Fault::Problem::kAfterValue, 3, "more data after the JSON value at byte offset 3"},
      {"text straight after a number", "12x", Fault::Problem::kAfterValue, 2,
       "more data after the JSON value at byte offset 2"},
      {"a NUL byte after the value", std::string("{}\0{", 4), Fault::Problem::kAfterValue, 2,
       "more data after the JSON value at byte offset 2"},
      {"a NUL byte inside a string", std::string("[\"a\0\"]", 6), Fault::Problem::kInvalid, 3,
       "invalid JSON at byte offset 3"},
      {"bad UTF-8 inside a string", "[\"a\xff\"]", Fault::Problem::kInvalid, 3, "invalid JSON at byte offset 3"},
      {"lone surrogate escape", R"(["\ud800"])", Fault::Problem::kInvalid, 8, "invalid JSON at byte offset 8"},
      {"number beyond a double", "[1e400]", Fault::Problem::kOutOfRange, 1, "a JSON number out of range at byte offset 1"},
      {"one level too deep", std::string(cap + 1, '[') + std::string(cap + 1, ']'), Fault::Problem::kTooDeep, cap,
       "JSON nested more than " + std::to_string(cap) + " levels deep at byte offset " + std::to_string(cap)},
      {"too deep after white space", " " + std::string(3 * cap, '['), Fault::Problem::kTooDeep, cap + 1,
       "JSON nested more than " + std::to_string(cap) + " levels deep at byte offset " + std::to_string(cap + 1)},
  };
  for (const SyntaxCase& c : cases) {
    SCOPED_TRACE(c.name);
    expectSyntaxFault(c, ReadWhole(c.text, readAnything));
  }
  EXPECT_TRUE(ReadWhole(" \t\r\n[1] \r\n\t", readAnything).ok());
  EXPECT_TRUE(ReadWhole("-0", readAnything).ok());
}

TEST(ReadFirst, TakesTheFirstValueAndIgnoresWhatFollows) {
  // Up to the end of the first value the faults and offsets are the same as those of ReadWhole;
  // kAfterValue has no case here because trailing data is allowed.
  const SyntaxCase cases[] = {
      {"empty", "", Fault::Problem::kEmpty, 0, "the JSON input is empty"},
      {"cut short", R"({"data":)", Fault::Problem::kCutShort, 8, "the JSON input ends before its value is complete"},
      {"not JSON", "<html>", Fault::Problem::kInvalid, 0, "invalid JSON at byte offset 0"},
      {"byte order mark", "\xEF\xBB\xBF{}", Fault::Problem::kInvalid, 0, "invalid JSON at byte offset 0"},
  };
  for (const SyntaxCase& c : cases) {
    SCOPED_TRACE(c.name);
    expectSyntaxFault(c, ReadFirst(c.text, readAnything));
  }

  // The first value ends at a closing brace, bracket or quote, or for 7 at the blank after it. The
  // last text ends in a byte that is not valid UTF-8, which shows that encoding is not checked
  // past the value either.
  const char* const fine[] = {
      R"({"a":1} trailing {not json)",
      "{}{}",
      "[1]]]]",
      "7 8",
      "\"s\"\xff",
  };
  for (const char* text : fine) EXPECT_TRUE(ReadFirst(text, readAnything).ok()) << text;
  // What follows the value is never looked at, however deep.
  EXPECT_TRUE(ReadFirst("{}" + std::string(1000000, '['), readAnything).ok());
}

TEST(ReadWhole, ReadsTheDeepestAcceptedTreeWhateverFollowsIt) {
  // An object grows by copying the members it holds; with a member nested
  // to the cap in front of others, that copy is as deep as the tree gets.
  const int deepest = kMaxNesting - 1;
  std::string deep = std::string(deepest, '[') + std::string(deepest, ']');
  std::string text = R"({"deep":)" + deep + R"(,"a":1,"b":2,"c":3,"d":4,"e":5})";
  std::string seen;
  // Reads the last member, so the test also shows that the members after the deep one survived the
  // growth of the object.
  support::Error err = ReadWhole(text, [&seen](const Node& root) { return root.readObject({{"e", [&seen](const Node& v) {
                                                                         seen = v.value().dump();
                                                                         return support::Error();
                                                                       }}}); });
  EXPECT_TRUE(err.ok()) << err.message();
  EXPECT_EQ(seen, "5");
}

TEST(ReadWhole, RefusesAnyDepthBeyondTheCap) {
  // Deep enough to exhaust any stack if a tree were built and copied.
  std::string deep = std::string(500000, '[') + std::string(500000, ']');
  // The deep part stands alone, before another member, and inside a member whose name suggests
  // that a handler would skip it. Being ignored must not exempt a value from the depth check.
  const char* const shapes[] = {
      "%s",
      R"({"x":%s,"y":1})",
      R"({"data":{"ignored":%s,"challenge":"c"}})",
  };
  for (const char* shape : shapes) {
    SCOPED_TRACE(shape);
    std::string text = shape;
    // Replaces the two bytes of the marker directly; the shapes are not passed to a formatting
    // function.
    text.replace(text.find("%s"), 2, deep);
    support::Error err = ReadWhole(text, readAnything);
    ASSERT_NE(err.as<Fault>(), nullptr) << err.message();
    EXPECT_EQ(err.as<Fault>()->problem, Fault::Problem::kTooDeep);
  }
}

// A token in a document, watched from operator delete while it is read. The
// document spells every byte of it as an escape, so the input and the
// parser's record of the raw bytes (which nobody wipes) never hold the
// decoded text: what the watch finds came through the tree or the buffer the
// parser decodes strings into.
TEST(ReadWhole, NoBlockFreedAfterReadingHoldsADecodedString) {
  // Being static and constexpr, it can be used in the lambdas without a capture, and its bytes are
  // never in a block that gets freed.
  static constexpr std::string_view kSecret = "json reader secret 3Fk9Qw2Lz7Xc5Vb1Nm8Hj4Gd6Sa0Pt";
  std::string escaped;
  for (char c : kSecret) escaped += support::Sprintf("\\u%04x", static_cast<unsigned char>(c));
  std::string quoted = "\"" + escaped + "\"";
  std::string list = "[" + quoted;
  // Brings the list to 21 strings, so that the array has to move to larger storage while it
  // already holds decoded text.
  for (int i = 0; i < 20; ++i) list += "," + quoted;
  list += "]";

  auto readToken = [](const Node& root, secret::WipedString& into) {
    return root.readObject({{"token", [&into](const Node& v) { return v.readString(into); }}});
  };
  struct Case {
    const char* name;
    std::string text;
    std::function<support::Error(const Node&)> read;
    // Whether the watch must find nothing. The one case set to false is the control: it shows that
    // the watch does notice text left behind, without which the zeros of the others would prove
    // little.
    bool wiped;
  };
  const Case cases[] = {
      {"a string read into wiped text", R"({"token":)" + quoted + "}",
       [&readToken](const Node& root) {
         // Lives inside the handler so that its memory is given back while the watch is still
         // running. Comparing the view first proves that the token was really decoded, as a read
         // that did nothing would also leave no trace.
         secret::WipedString token;
         support::Error err = readToken(root, token);
         EXPECT_EQ(token.view(), kSecret);
         return err;
       },
       true},
      {"a string not read", R"({"other":)" + quoted + R"(,"token":"short"})", readAnything, true},
      {"strings in a growing array", R"({"list":)" + list + "}", readAnything, true},
      {"member names in a growing object",
       "{" + quoted + ":1," + quoted + ":[" + quoted + "]," + quoted + ":{" + quoted + ":2}}", readAnything, true},
      // What the watch sees when a reader copies the text into plain memory.
      {"a string read into a std::string", R"({"token":)" + quoted + "}",
       [](const Node& root) {
         // The token is too long for the buffer inside a std::string, so it sits on the heap and
         // is freed without being overwritten when the lambda returns.
         std::string token;
         return root.readObject({{"token", TextInto(token)}});
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to exist before the read starts, and is new for each case so that no count carries over
    // to the next one.
    FreedBlockWatch watch(kSecret);
    support::Error err = ReadWhole(c.text, c.read);
    EXPECT_TRUE(err.ok()) << err.message();
    if (c.wiped) {
      EXPECT_EQ(watch.unwiped(), 0);
    } else {
      EXPECT_GT(watch.unwiped(), 0);
    }
  }
}

TEST(Fault, NeverQuotesTheInput) {
  const std::string secret = "SECRETtokenSECRET";
  // Puts the text in a string left open, before a stray byte, after a finished value, beside a bad
  // byte or control byte, before a number out of range, and bare, so that faults of several kinds
  // arise close to it.
  const std::string texts[] = {
      "{\"token\":\"" + secret,
      "{\"token\":\"" + secret + "\"x}",
      "{\"token\":\"" + secret + "\"} " + secret,
      "{\"token\":\"" + secret + "\xff\"}",
      "{\"token\":\"" + secret + "\x01\"}",
      "[\"" + secret + "\", 1e999]",
      secret,
  };
  for (const std::string& text : texts) {
    for (bool whole : {true, false}) {
      support::Error err = whole ? ReadWhole(text, readAnything) : ReadFirst(text, readAnything);
      // ReadFirst accepts the text with data after the object, so there is no message to check for
      // that pair.
      if (err.ok()) continue;
      // "SECRET" stands at both ends of the text, so a message that quoted just its beginning or
      // its end would be caught too.
      EXPECT_EQ(err.message().find("SECRET"), std::string::npos) << err.message();
    }
  }
}

}  // namespace
}  // namespace json
