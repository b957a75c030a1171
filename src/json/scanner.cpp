/*
 * Finds the end of the first JSON value with a state machine that takes one byte at a time. feed
 * hands bytes to step, where expect_ says what may come next and open_ holds the open brackets, so
 * nesting costs one char a level and no recursion, and a value may be split between chunks at any
 * byte. The scan stops once valueEnded or fail moves state_ off kMore; finish settles input that
 * ends before that. While step runs, seen_ is still the offset of the current byte, and every
 * position is derived from it.
 */
#include "json/scanner.hpp"

namespace json {
namespace {

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(unsigned char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

FirstValueScanner::State FirstValueScanner::feed(std::string_view chunk) {
  for (char ch : chunk) {
    if (state_ != State::kMore) break;
    // Unsigned, because where char is signed a UTF-8 byte from 0x80 up would compare as less than
    // 0x20 and be refused inside a string.
    step(static_cast<unsigned char>(ch));
    ++seen_;
  }
  return state_;
}

FirstValueScanner::State FirstValueScanner::finish() {
  if (state_ != State::kMore) return state_;
  // Only in these four states do the bytes so far form a whole number; "-", "1." and "1e" are cut
  // short. So is a whole number inside a bracket: "[12" gives kCutShort at 3.
  bool numberMayEnd = expect_ == Expect::kAfterZero || expect_ == Expect::kIntegerDigit ||
                      expect_ == Expect::kFractionDigit || expect_ == Expect::kExponentDigit;
  if (numberMayEnd && open_.empty()) {
    valueEnded(seen_);
  } else {
    // kValue is also expected after a colon or comma, but then a bracket is open; with none open,
    // no value has begun.
    state_ = expect_ == Expect::kValue && open_.empty() ? State::kEmpty : State::kCutShort;
    position_ = seen_;
  }
  return state_;
}

void FirstValueScanner::step(unsigned char c) {
  switch (expect_) {
    case Expect::kValue:
      if (!isSpace(c)) startValue(c);
      return;
    case Expect::kValueOrClose:
      if (isSpace(c)) return;
      if (c == ']') return close(c);
      return startValue(c);
    case Expect::kKeyOrClose:
    case Expect::kKey:
      if (isSpace(c)) return;
      // Not taken after a comma, so a trailing one is refused: {"a":1,} is invalid at offset 7.
      if (c == '}' && expect_ == Expect::kKeyOrClose) return close(c);
      if (c != '"') return fail(State::kInvalid);
      stringIsKey_ = true;
      expect_ = Expect::kStringByte;
      return;
    case Expect::kColon:
      if (isSpace(c)) return;
      if (c != ':') return fail(State::kInvalid);
      expect_ = Expect::kValue;
      return;
    case Expect::kCommaOrClose:
      if (isSpace(c)) return;
      if (c == ',') {
        // back() needs a bracket on the stack; valueEnded sets kCommaOrClose only while one is
        // open.
        expect_ = open_.back() == '{' ? Expect::kKey : Expect::kValue;
        return;
      }
      return close(c);
    case Expect::kStringByte:
      if (c == '\\') {
        expect_ = Expect::kEscape;
      } else if (c == '"') {
        if (!stringIsKey_) return valueEnded(seen_ + 1);
        stringIsKey_ = false;
        expect_ = Expect::kColon;
      } else if (c < 0x20) {
        fail(State::kInvalid);
      }
      return;
    case Expect::kEscape:
      if (c == 'u') {
        hexLeft_ = 4;
        expect_ = Expect::kHexDigit;
        return;
      }
      if (c != '"' && c != '\\' && c != '/' && c != 'b' && c != 'f' && c != 'n' && c != 'r' && c != 't') {
        return fail(State::kInvalid);
      }
      expect_ = Expect::kStringByte;
      return;
    case Expect::kHexDigit:
      if (!isHexDigit(c)) return fail(State::kInvalid);
      if (--hexLeft_ == 0) expect_ = Expect::kStringByte;
      return;
    case Expect::kLiteralByte:
      if (c != static_cast<unsigned char>(*literalRest_)) return fail(State::kInvalid);
      if (*++literalRest_ == '\0') valueEnded(seen_ + 1);
      return;
    case Expect::kAfterMinus:
      if (c == '0') {
        expect_ = Expect::kAfterZero;
      } else if (isDigit(c)) {
        expect_ = Expect::kIntegerDigit;
      } else {
        fail(State::kInvalid);
      }
      return;
    case Expect::kAfterZero:
    case Expect::kIntegerDigit:
      // No digit may follow a leading zero. At the top level "01" is therefore complete with
      // position 1, while "[01]" is invalid at offset 2, where a comma or bracket is due.
      if (isDigit(c) && expect_ == Expect::kIntegerDigit) return;
      if (c == '.') {
        expect_ = Expect::kAfterPoint;
      } else if (c == 'e' || c == 'E') {
        expect_ = Expect::kAfterE;
      } else {
        numberEnded(c);
      }
      return;
    case Expect::kAfterPoint:
      if (!isDigit(c)) return fail(State::kInvalid);
      expect_ = Expect::kFractionDigit;
      return;
    case Expect::kFractionDigit:
      if (isDigit(c)) return;
      if (c == 'e' || c == 'E') {
        expect_ = Expect::kAfterE;
      } else {
        numberEnded(c);
      }
      return;
    case Expect::kAfterE:
      if (c == '+' || c == '-') {
        expect_ = Expect::kAfterExpSign;
        return;
      }
      [[fallthrough]];
    case Expect::kAfterExpSign:
      if (!isDigit(c)) return fail(State::kInvalid);
      expect_ = Expect::kExponentDigit;
      return;
    case Expect::kExponentDigit:
      if (!isDigit(c)) numberEnded(c);
      return;
  }
}

void FirstValueScanner::startValue(unsigned char c) {
  switch (c) {
    case '{':
      // When open refuses the bracket, expect_ is still changed, without effect: state_ has left
      // kMore and feed takes no further byte.
      open('{');
      expect_ = Expect::kKeyOrClose;
      return;
    case '[':
      open('[');
      expect_ = Expect::kValueOrClose;
      return;
    case '"':
      stringIsKey_ = false;
      expect_ = Expect::kStringByte;
      return;
    case 't': return startLiteral("rue");
    case 'f': return startLiteral("alse");
    case 'n': return startLiteral("ull");
    case '-':
      expect_ = Expect::kAfterMinus;
      return;
    case '0':
      expect_ = Expect::kAfterZero;
      return;
    default:
      if (c >= '1' && c <= '9') {
        expect_ = Expect::kIntegerDigit;
        return;
      }
      fail(State::kInvalid);
  }
}

void FirstValueScanner::startLiteral(const char* rest) {
  // The pointer is kept from one chunk to the next, so `rest` must outlive the literal's scan; the
  // callers pass string literals.
  literalRest_ = rest;
  expect_ = Expect::kLiteralByte;
}

void FirstValueScanner::open(char bracket) {
  // Tested before the push: 512 brackets may be open, and the next one is refused with its own
  // offset as the position.
  if (open_.size() == static_cast<std::size_t>(kMaxNesting)) return fail(State::kTooDeep);
  open_.push_back(bracket);
}

void FirstValueScanner::close(unsigned char c) {
  bool matches = !open_.empty() && ((c == ']' && open_.back() == '[') || (c == '}' && open_.back() == '{'));
  if (!matches) return fail(State::kInvalid);
  open_.pop_back();
  valueEnded(seen_ + 1);
}

void FirstValueScanner::valueEnded(std::size_t end) {
  if (!open_.empty()) {
    expect_ = Expect::kCommaOrClose;
    return;
  }
  state_ = State::kComplete;
  position_ = end;
}

// A number ends only at the first byte that cannot continue it; that byte
// belongs to what follows and is scanned again.
void FirstValueScanner::numberEnded(unsigned char next) {
  // The end is seen_, not seen_ + 1, since `next` is no part of the number: "12 " ends at 2. In
  // "[1]" the bracket is stepped again and closes the array. That step cannot return here, as
  // expect_ is now kCommaOrClose.
  valueEnded(seen_);
  if (state_ == State::kMore) step(next);
}

void FirstValueScanner::fail(State why) {
  state_ = why;
  position_ = seen_;
}

}  // namespace json
