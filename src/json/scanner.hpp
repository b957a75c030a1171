// Where the first JSON value of a byte stream ends, found while the bytes
// arrive in chunks of any size, without building anything.
//
// The scanner follows the grammar of RFC 8259 (structure, literals, numbers,
// string escapes), so it tells early that an input is not JSON, and it counts
// nesting, so that an input deeper than kMaxNesting is refused before any
// reader builds a tree from it. It leaves two things to the parser that reads
// the value afterwards: the UTF-8 inside strings and the range of numbers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace json {

// The deepest nesting of arrays and objects that any JSON reader here
// accepts. No answer we read comes near ten levels. Copying, printing,
// comparing or converting a tree recurses once per level (so does the
// parser itself when an object grows: it copies the members it holds), at up
// to 3 KB of stack a level in the sanitizer builds and 250 bytes otherwise.
// At this depth any such walk stays under 2 MB, the least stack a thread
// gets here (glibc's default when the stack limit is unlimited).
inline constexpr int kMaxNesting = 512;

class FirstValueScanner {
 public:
  enum class State {
    kMore,      // the value has not ended: feed more, or finish()
    kComplete,  // the value has ended; position() bytes hold it
    kEmpty,     // after finish(): nothing but white space came
    kCutShort,  // after finish(): the input ended inside the value
    kInvalid,   // position() is the first byte that cannot stand where it does
    kTooDeep,   // position() is the bracket that opens level kMaxNesting + 1
  };

  // Scans the next bytes of the input. Once the state is no longer kMore,
  // the rest is not looked at.
  State feed(std::string_view chunk);
  // Says that the input has ended: a number at the top level ends with it;
  // anything else still open was cut short.
  State finish();

  State state() const { return state_; }
  // kComplete: the length of the input up to the value's last byte, white
  // space in front included. kInvalid, kTooDeep: the offset of the byte at
  // fault. kEmpty, kCutShort: the length of the whole input.
  std::size_t position() const { return position_; }

 private:
  // What the next byte may be.
  enum class Expect {
    kValue,          // a value (white space first)
    kValueOrClose,   // after "[": a value or "]"
    kKeyOrClose,     // after "{": a key or "}"
    kKey,            // after "," in an object
    kColon,          // after a key
    kCommaOrClose,   // after a value inside an array or object
    kStringByte,     // inside a string
    kEscape,         // after a backslash
    kHexDigit,       // inside \uXXXX
    kLiteralByte,    // inside true, false or null
    kAfterMinus,     // "-"
    kAfterZero,      // a leading "0"
    kIntegerDigit,   // the digits of the integer part
    kAfterPoint,     // "."
    kFractionDigit,  // the digits of the fraction
    kAfterE,         // "e" or "E"
    kAfterExpSign,   // the exponent's sign
    kExponentDigit,  // the digits of the exponent
  };

  void step(unsigned char c);
  void startValue(unsigned char c);
  // After the first letter of true, false or null: `rest` must follow.
  void startLiteral(const char* rest);
  void open(char bracket);
  void close(unsigned char c);
  void valueEnded(std::size_t end);
  void numberEnded(unsigned char next);
  void fail(State why);

  State state_ = State::kMore;
  Expect expect_ = Expect::kValue;
  std::string open_;        // the brackets still open, innermost last
  bool stringIsKey_ = false;
  int hexLeft_ = 0;
  const char* literalRest_ = nullptr;
  std::size_t seen_ = 0;    // bytes taken so far
  std::size_t position_ = 0;
};

}  // namespace json
