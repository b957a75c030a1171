// src/json/ owns reading JSON: the scanner that judges syntax and nesting
// without building anything (scanner.hpp) and the reader of records over
// named members (reader.hpp). Writing JSON is nlohmann's. It uses secret/
// (the tree lives in wiped memory) and support/.
//
// Reading outside JSON into records of ours: one way for every decoder.
//
// The text is scanned first (json/scanner.hpp): syntax and nesting are
// judged before a tree is built, so no input of any size or depth can
// exhaust the stack. The value is then handed to the caller as a Node, which
// reads objects over named members: a handler per member name, matched by
// exact name first, else by the first name equal regardless of ASCII letter
// case; unknown members are ignored; members are handed over in document
// order, so the later of two members that fill one field wins.
//
// Every failure is a Fault: a syntax problem with its byte offset, or a
// value of the wrong kind with its place ("metadata.result",
// "errors[2].params"), what that place takes and the kind found. No fault
// text ever quotes the input, which may hold a token or a challenge.
//
// For the same reason the tree lives in wiped memory (WipedValue): every
// string, member name and container of it, and every buffer the parser
// decodes a string into, is wiped before it is released. Not covered: the
// parser's own record of the raw bytes of the value it is reading, as the
// input spells them, which it keeps for its error messages in a plain buffer
// and frees unwiped; for an input it refuses, the message it words; and the
// input text itself, which is the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/scanner.hpp"
#include "secret/wiped_string.hpp"
#include "secret/wiping_allocator.hpp"
#include "support/error.hpp"

namespace json {

// A value for writers to build: members in insertion order.
using Value = nlohmann::ordered_json;

// The tree a document is read into: members in document order, and every
// block wiped before it is freed. Its strings are heap objects of the tree
// itself, so even a short one, kept inside its string object, is wiped.
using WipedValue = nlohmann::basic_json<nlohmann::ordered_map, std::vector,
                                        std::basic_string<char, std::char_traits<char>, secret::WipingAllocator<char>>, bool,
                                        std::int64_t, std::uint64_t, double, secret::WipingAllocator>;

enum class Kind { kObject, kArray, kString, kNumber, kBoolean, kNull };

// "object", "array", "string", "number", "boolean", "null".
std::string_view KindName(Kind kind);
Kind KindOf(const WipedValue& value);

class Fault : public support::ErrorPayload {
 public:
  enum class Problem {
    kEmpty,       // nothing but white space
    kCutShort,    // the input ends inside the value
    kInvalid,     // a byte that cannot stand where it does, at `offset`
    kAfterValue,  // more than white space after the value, from `offset`
    kTooDeep,     // nesting beyond kMaxNesting, at `offset`
    kOutOfRange,  // a number beyond what a double holds, at `offset`
    kWrongKind,   // `where` holds `found` but takes `expected`
  };

  static support::Error Syntax(Problem problem, std::size_t offset);
  static support::Error WrongKind(std::string where, std::string expected, Kind found);

  // Plain words: "the JSON input is empty", "invalid JSON at byte offset 7",
  // "expected a string at data.hostname, found a number".
  std::string text() const override;

  Problem problem = Problem::kInvalid;
  std::size_t offset = 0;
  std::string where;     // empty: the whole value
  std::string expected;  // with its article: "an object", "an integer from -128 to 127"
  Kind found = Kind::kNull;
};

class Node;
using Handler = std::function<support::Error(const Node&)>;

// A field of a record: its JSON name and what reads it.
struct Member {
  std::string_view name;
  Handler read;
};

// A value of the document, with its place in it.
class Node {
 public:
  explicit Node(const WipedValue& root) : value_(root) {}

  const WipedValue& value() const { return value_; }
  Kind kind() const { return KindOf(value_); }
  bool isNull() const { return value_.is_null(); }
  // "metadata.result", "errors[2].params"; empty for the whole value. Made
  // of the members' names as the reader gives them and of indices, never of
  // text from the input.
  std::string path() const;

  // The fault for this value when its place takes something else:
  // `expected` with its article ("an integer from -128 to 127").
  support::Error wrongKind(std::string expected) const;
  support::Error wrongKind(Kind expected) const;

  // An object: each member goes to the handler of its name (see above);
  // handlers see null values too. Null reads nothing; another kind is a
  // fault. A handler's failure ends the reading and is returned as it is.
  support::Error readObject(std::initializer_list<Member> members) const;
  // An array: each element in order. Null reads nothing.
  support::Error readArray(const Handler& element) const;
  // An object whose member names are data (a map keyed by name): each
  // member in document order, with its name. In fault places a member
  // shows as its position ("tokens[1]"), never as its name. Null reads
  // nothing; another kind is a fault.
  support::Error readEachMember(const std::function<support::Error(std::string_view name, const Node&)>& member) const;
  // A string into `out`, plain memory for text that is no secret. Null
  // leaves `out` as it was.
  support::Error readString(std::string& out) const;
  // A string that may be secret, into wiped memory. Null leaves `out` as it
  // was.
  support::Error readString(secret::WipedString& out) const;

 private:
  Node(const WipedValue& value, const Node* parent, std::string_view member, std::size_t index)
      : value_(value), parent_(parent), member_(member), index_(index) {}
  // Hands a string to `assign`; null reads nothing.
  template <typename Assign>
  support::Error readText(Assign assign) const;

  const WipedValue& value_;
  const Node* parent_ = nullptr;
  std::string_view member_;  // empty for an element of an array
  std::size_t index_ = 0;
};

// A handler that reads a string into `out` (Node::readString).
Handler TextInto(std::string& out);

// Reads `text` as exactly one JSON value with only white space around it.
support::Error ReadWhole(std::string_view text, const Handler& read);
// Reads the first JSON value of `text`; whatever follows it is not looked at.
support::Error ReadFirst(std::string_view text, const Handler& read);

}  // namespace json
