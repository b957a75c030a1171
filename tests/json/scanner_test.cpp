// Finding the end of the first JSON value in chunks: every case is fed
// whole, split in two at every position, and byte by byte, and must come out
// the same each way.
#include "json/scanner.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace json {
namespace {

using State = FirstValueScanner::State;

struct Outcome {
  State state;
  // Bytes from the start of the whole input, not of the current chunk. For a complete value it is
  // one past its last byte, for invalid or too deep input the index of the offending byte, and for
  // empty or cut short input the total length.
  std::size_t position;
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* out) {
  // Indexed by the numeric value of State, so the names must stay in the order of that enum.
  // GoogleTest calls PrintTo to show an Outcome in a failure message.
  static const char* const kNames[] = {"more", "complete", "empty", "cut short", "invalid", "too deep"};
  *out << kNames[static_cast<int>(o.state)] << " at " << o.position;
}

// Feeds `chunks` in order, then says the input has ended if the value has
// not.
Outcome scan(const std::vector<std::string_view>& chunks) {
  FirstValueScanner scanner;
  for (std::string_view chunk : chunks) scanner.feed(chunk);
  // A verdict reached while feeding is left as it is; finish() is called just when more input
  // could still have changed the answer.
  if (scanner.state() == State::kMore) scanner.finish();
  return {scanner.state(), scanner.position()};
}

// The outcome of `text` fed whole, checked against every other way of
// cutting it into chunks.
Outcome scanEveryWay(std::string_view text) {
  Outcome whole = scan({text});
  // Runs up to and including the size, so the first and last cuts make one chunk empty: an empty
  // chunk must change nothing. A text of 7 bytes is scanned in 8 such splits.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    EXPECT_EQ(scan({text.substr(0, cut), text.substr(cut)}), whole) << "cut at " << cut;
  }
  std::vector<std::string_view> bytes;
  // For an empty text this list stays empty, so the scanner is finished without having been fed at
  // all and must still answer kEmpty at 0.
  for (std::size_t i = 0; i < text.size(); ++i) bytes.push_back(text.substr(i, 1));
  EXPECT_EQ(scan(bytes), whole) << "byte by byte";
  return whole;
}

struct Case {
  const char* name;
  std::string text;
  Outcome want;
};

// The work grows with the square of the text length, since each cut scans the text again. Very
// long inputs are better fed to a scanner directly.
void checkAll(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scanEveryWay(c.text), c.want);
  }
}

TEST(FirstValueScanner, FindsWhereTheValueEnds) {
  // Positions include white space in front: four such bytes and the three of "{ }" give 7.
  // Brackets within strings must not count towards nesting, nor may an escaped quote end a string.
  checkAll({
      {"object", R"({"a":1})", {State::kComplete, 7}},
      {"data after the object is not looked at", R"({"a":1} {"b": [}x)", {State::kComplete, 7}},
      {"white space in front counts", " \n\t\r{ }", {State::kComplete, 7}},
      {"white space everywhere inside", "[ 1 , { \"a\" : [ ] } ]", {State::kComplete, 21}},
      {"every kind in an array", R"([1,-0.5e+3,2E-2,0,"s",true,false,null,{},[]])", {State::kComplete, 44}},
      {"brackets and escapes inside strings", R"({"]}[{":"\"]}\\[{\u00e9\/\b\f\n\r\t"}])", {State::kComplete, 37}},
      {"nested objects", R"({"a":{"b":{"c":[{"d":null}]}}})", {State::kComplete, 30}},
  });
}

TEST(FirstValueScanner, EndsTopLevelScalars) {
  // A number has no closing byte, so it ends at the first byte that cannot continue it, and that
  // byte is not counted: "123x" ends at 3. In "01" the zero is already a whole number, which
  // leaves the 1 as data after it.
  checkAll({
      {"string", R"("text" more)", {State::kComplete, 6}},
      {"true", "true", {State::kComplete, 4}},
      {"false then data", "false,", {State::kComplete, 5}},
      {"null", " null", {State::kComplete, 5}},
      {"number ended by the input", "-12.5e3", {State::kComplete, 7}},
      {"number ended by white space", "42 43", {State::kComplete, 2}},
      {"number ended by another byte", "123x", {State::kComplete, 3}},
      {"a leading zero ends the number", "01", {State::kComplete, 1}},
      {"zero", "0", {State::kComplete, 1}},
  });
}

TEST(FirstValueScanner, TellsEarlyThatInputIsNotJson) {
  // The position is that of the first byte that cannot belong to JSON. "[01]" fails at 2, unlike
  // "01" at the top level, because inside an array a comma or bracket must follow the zero. "1.e5"
  // fails at 2 because a point needs a digit after it, so the number cannot simply end there.
  checkAll({
      {"text", "Usage: whmapi1", {State::kInvalid, 0}},
      {"byte order mark", "\xEF\xBB\xBF{}", {State::kInvalid, 0}},
      {"closing bracket first", "}", {State::kInvalid, 0}},
      {"mismatched bracket", "{]", {State::kInvalid, 1}},
      {"trailing comma", "[1,]", {State::kInvalid, 3}},
      {"missing colon", R"({"a" 1})", {State::kInvalid, 5}},
      {"key that is no string", "{a:1}", {State::kInvalid, 1}},
      {"comma after an opening brace", "{,}", {State::kInvalid, 1}},
      {"two values in an array without a comma", "[1 2]", {State::kInvalid, 3}},
      {"misspelt literal", "tru!", {State::kInvalid, 3}},
      {"capital literal", "True", {State::kInvalid, 0}},
      {"leading zero inside an array", "[01]", {State::kInvalid, 2}},
      {"plus sign", "+1", {State::kInvalid, 0}},
      {"minus without digits", "-a", {State::kInvalid, 1}},
      {"point without digits", "1.e5", {State::kInvalid, 2}},
      {"exponent without digits", "[1e+]", {State::kInvalid, 4}},
      {"unknown escape", R"("\x")", {State::kInvalid, 2}},
      {"short unicode escape", R"("\u12g4")", {State::kInvalid, 5}},
      {"raw line break in a string", "\"a\nb\"", {State::kInvalid, 2}},
      {"raw control byte in a key", "{\"\x01\":1}", {State::kInvalid, 2}},
  });
}

TEST(FirstValueScanner, TellsEmptyFromCutShort) {
  // White space alone still counts as empty, though its four bytes are in the position. A number
  // that stops after a minus, a point or an exponent sign is cut short, whereas "-12.5e3" is
  // complete when the input ends.
  checkAll({
      {"nothing", "", {State::kEmpty, 0}},
      {"only white space", " \r\n\t", {State::kEmpty, 4}},
      {"open object", R"({"a":)", {State::kCutShort, 5}},
      {"open array", "[1,2", {State::kCutShort, 4}},
      {"open string", R"("abc)", {State::kCutShort, 4}},
      {"open escape", R"("\u00)", {State::kCutShort, 5}},
      {"open literal", "nul", {State::kCutShort, 3}},
      {"minus alone", "-", {State::kCutShort, 1}},
      {"point at the end", "1.", {State::kCutShort, 2}},
      {"exponent sign at the end", "1e-", {State::kCutShort, 3}},
  });
}

TEST(FirstValueScanner, RefusesNestingBeyondTheCap) {
  std::string arrays = std::string(kMaxNesting, '[') + std::string(kMaxNesting, ']');
  std::string objects;
  for (int i = 0; i < kMaxNesting; ++i) objects += R"({"a":)";
  objects += "1" + std::string(kMaxNesting, '}');
  std::string mixed;
  // Each round opens two levels, so this reaches the cap exactly as long as kMaxNesting is even.
  for (int i = 0; i < kMaxNesting / 2; ++i) mixed += R"({"a":[)";
  std::string mixedEnd;
  for (int i = 0; i < kMaxNesting / 2; ++i) mixedEnd += "]}";
  const std::size_t cap = static_cast<std::size_t>(kMaxNesting);
  // Each opening {"a": or {"b": takes 5 bytes, so the brace of level cap + 1 is at 5 * cap. In the
  // last case the bracket at index cap closes one level, the comma follows, the bracket at cap + 2
  // fills the level again, and the one at cap + 3 is too many.
  checkAll({
      {"arrays at the cap", arrays, {State::kComplete, 2 * cap}},
      {"objects at the cap", objects, {State::kComplete, objects.size()}},
      {"both at the cap", mixed + "null" + mixedEnd, {State::kComplete, mixed.size() + 4 + mixedEnd.size()}},
      {"one array more", "[" + arrays + "]", {State::kTooDeep, cap}},
      {"one object more", R"({"b":)" + objects + "}", {State::kTooDeep, 5 * cap}},
      {"deeper still, never closed", std::string(3 * cap, '['), {State::kTooDeep, cap}},
      {"depth counts only what is open", std::string(cap, '[') + "],[[", {State::kTooDeep, cap + 3}},
  });
}

TEST(FirstValueScanner, RefusesAnyDepthWithoutGrowing) {
  // A million levels, in one chunk: the answer comes at the first level too
  // many, and the rest is never looked at.
  std::string deep(1000000, '[');
  FirstValueScanner scanner;
  // The verdict comes from feed() itself, with no call to finish(). Indexes start at zero, so the
  // bracket at kMaxNesting is the first beyond the cap.
  EXPECT_EQ(scanner.feed(deep), State::kTooDeep);
  EXPECT_EQ(scanner.position(), static_cast<std::size_t>(kMaxNesting));
}

TEST(FirstValueScanner, KeepsItsVerdictOnceGiven) {
  struct Step {
    const char* name;
    // Owned strings, because some chunks are built at run time and must outlive the building of
    // this table.
    std::vector<std::string> chunks;
    Outcome want;
  };
  const Step steps[] = {
      {"complete, then more input", {"{}", "[", "]]]"}, {State::kComplete, 2}},
      {"invalid, then a closing bracket", {"[}", "]"}, {State::kInvalid, 1}},
      {"too deep, then closing brackets", {std::string(kMaxNesting + 1, '['), std::string(kMaxNesting + 1, ']')},
       {State::kTooDeep, static_cast<std::size_t>(kMaxNesting)}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    FirstValueScanner scanner;
    for (const std::string& chunk : s.chunks) scanner.feed(chunk);
    // Unlike scan(), this calls finish() after a verdict as well: it must return the earlier state
    // and leave the position where it was, whatever was fed in between.
    EXPECT_EQ(scanner.finish(), s.want.state);
    EXPECT_EQ(scanner.position(), s.want.position);
  }
}

TEST(FirstValueScanner, NeedsTheEndOfInputOnlyForANumber) {
  FirstValueScanner number;
  // The two blanks count, so the number ends at 4. Until the end of input is announced, "17" could
  // be the start of a longer number.
  EXPECT_EQ(number.feed("  17"), State::kMore) << "more digits may follow";
  EXPECT_EQ(number.finish(), State::kComplete);
  EXPECT_EQ(number.position(), 4u);

  FirstValueScanner literal;
  EXPECT_EQ(literal.feed("true"), State::kComplete) << "nothing can continue a literal";
  EXPECT_EQ(literal.position(), 4u);
}

}  // namespace
}  // namespace json
