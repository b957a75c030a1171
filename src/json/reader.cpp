#include "json/reader.hpp"

#include <string.h>

#include <utility>
#include <vector>

#include "support/fold.hpp"
#include "support/format.hpp"

namespace json {
namespace {

std::string withArticle(Kind kind) {
  switch (kind) {
    case Kind::kNull: return "null";
    case Kind::kObject:
    case Kind::kArray: return "an " + std::string(KindName(kind));
    default: return "a " + std::string(KindName(kind));
  }
}

// The member of `members` that a JSON member named `key` fills: the one of
// exactly that name, else the first whose name equals `key` regardless of
// ASCII letter case; nullptr when none does.
const Member* matchMember(std::string_view key, std::initializer_list<Member> members) {
  const Member* folded = nullptr;
  for (const Member& member : members) {
    if (member.name == key) return &member;
    if (folded == nullptr && support::EqualFoldAscii(member.name, key)) folded = &member;
  }
  return folded;
}

// Builds the tree of a scanned value. Unlike the parser's own builder it
// keeps every member of an object, in document order, even when a name
// comes twice: readers hand members over in that order, so the later one
// wins even when a member of another spelling stands between the two.
class TreeBuilder {
 public:
  using Text = WipedValue::string_t;

  explicit TreeBuilder(WipedValue& root) : root_(root) {}

  bool null() { return add(WipedValue()); }
  bool boolean(bool b) { return add(WipedValue(b)); }
  bool number_integer(WipedValue::number_integer_t n) { return add(WipedValue(n)); }
  bool number_unsigned(WipedValue::number_unsigned_t n) { return add(WipedValue(n)); }
  // Its text comes as the tree's string type or, from a reader of binary formats
  // never used here, as a std::string.
  bool number_float(WipedValue::number_float_t n, std::string_view) { return add(WipedValue(n)); }
  bool string(Text& text) { return add(WipedValue(take(text))); }
  bool binary(WipedValue::binary_t&) { return false; }  // not in JSON text
  bool start_object(std::size_t) { return open(WipedValue::object()); }
  bool key(Text& name) {
    key_ = take(name);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(WipedValue::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t position, const std::string& token, const WipedValue::exception& e) {
    // The message quotes the input: only the place is kept. `position`
    // counts the bytes read, the faulty one included. A number beyond a
    // double, the one fault that is no syntax error, is placed at its start.
    outOfRange_ = dynamic_cast<const WipedValue::out_of_range*>(&e) != nullptr;
    if (outOfRange_) {
      offset_ = token.size() <= position ? position - token.size() : 0;
    } else {
      offset_ = position == 0 ? 0 : position - 1;
    }
    return false;
  }

  // The fault the parser reported, placed within the `length` bytes parsed.
  support::Error fault(std::size_t length) const {
    return Fault::Syntax(outOfRange_ ? Fault::Problem::kOutOfRange : Fault::Problem::kInvalid,
                         offset_ < length ? offset_ : length);
  }

 private:
  // Takes the text the parser collected a string in. A short one is copied
  // out of the string object itself, which lives on in the parser: what
  // stays there is wiped.
  static Text take(Text& from) {
    Text taken = std::move(from);
    explicit_bzero(from.data(), from.capacity());
    from.clear();
    return taken;
  }

  // Puts `value` where the next value goes and gives its place in the tree.
  // The places of open containers stay valid: a container grows only while
  // it is the innermost one open.
  WipedValue* place(WipedValue value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    WipedValue& parent = *open_.back();
    if (parent.is_array()) {
      WipedValue::array_t& items = parent.get_ref<WipedValue::array_t&>();
      items.push_back(std::move(value));
      return &items.back();
    }
    // The object's own insertion would replace a member of the same name.
    WipedValue::object_t& members = parent.get_ref<WipedValue::object_t&>();
    members.Container::emplace_back(take(key_), std::move(value));
    return &members.back().second;
  }
  bool add(WipedValue value) {
    place(std::move(value));
    return true;
  }
  bool open(WipedValue container) {
    open_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  WipedValue& root_;
  std::vector<WipedValue*> open_;
  Text key_;
  std::size_t offset_ = 0;
  bool outOfRange_ = false;
};

// The value that the scanner found in the first `length` bytes of `text`.
// The scanner has judged the syntax and the nesting already; the parser
// still checks the UTF-8 inside strings and the range of numbers.
support::Error parseScanned(std::string_view text, std::size_t length, WipedValue& out) {
  std::string_view scanned = text.substr(0, length);
  TreeBuilder builder(out);
  if (WipedValue::sax_parse(scanned.begin(), scanned.end(), &builder)) return support::Error();
  return builder.fault(length);
}

support::Error scanFault(const FirstValueScanner& scanner) {
  switch (scanner.state()) {
    case FirstValueScanner::State::kEmpty: return Fault::Syntax(Fault::Problem::kEmpty, scanner.position());
    case FirstValueScanner::State::kTooDeep: return Fault::Syntax(Fault::Problem::kTooDeep, scanner.position());
    case FirstValueScanner::State::kInvalid: return Fault::Syntax(Fault::Problem::kInvalid, scanner.position());
    default: return Fault::Syntax(Fault::Problem::kCutShort, scanner.position());
  }
}

support::Error read(std::string_view text, bool wholeText, const Handler& handler) {
  FirstValueScanner scanner;
  if (scanner.feed(text) == FirstValueScanner::State::kMore) scanner.finish();
  if (scanner.state() != FirstValueScanner::State::kComplete) return scanFault(scanner);
  std::size_t length = scanner.position();
  if (wholeText) {
    std::size_t rest = text.find_first_not_of(" \t\r\n", length);
    if (rest != std::string_view::npos) return Fault::Syntax(Fault::Problem::kAfterValue, rest);
  }
  WipedValue value;
  if (support::Error err = parseScanned(text, length, value); !err.ok()) return err;
  return handler(Node(value));
}

}  // namespace

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::kObject: return "object";
    case Kind::kArray: return "array";
    case Kind::kString: return "string";
    case Kind::kNumber: return "number";
    case Kind::kBoolean: return "boolean";
    case Kind::kNull: return "null";
  }
  return "value";
}

Kind KindOf(const WipedValue& value) {
  switch (value.type()) {
    case WipedValue::value_t::object: return Kind::kObject;
    case WipedValue::value_t::array: return Kind::kArray;
    case WipedValue::value_t::string: return Kind::kString;
    case WipedValue::value_t::boolean: return Kind::kBoolean;
    case WipedValue::value_t::number_integer:
    case WipedValue::value_t::number_unsigned:
    case WipedValue::value_t::number_float: return Kind::kNumber;
    default: return Kind::kNull;
  }
}

support::Error Fault::Syntax(Problem problem, std::size_t offset) {
  Fault fault;
  fault.problem = problem;
  fault.offset = offset;
  return support::Error::Make<Fault>(std::move(fault));
}

support::Error Fault::WrongKind(std::string where, std::string expected, Kind found) {
  Fault fault;
  fault.problem = Problem::kWrongKind;
  fault.where = std::move(where);
  fault.expected = std::move(expected);
  fault.found = found;
  return support::Error::Make<Fault>(std::move(fault));
}

std::string Fault::text() const {
  switch (problem) {
    case Problem::kEmpty: return "the JSON input is empty";
    case Problem::kCutShort: return "the JSON input ends before its value is complete";
    case Problem::kInvalid: return support::Sprintf("invalid JSON at byte offset %zu", offset);
    case Problem::kAfterValue: return support::Sprintf("more data after the JSON value at byte offset %zu", offset);
    case Problem::kTooDeep:
      return support::Sprintf("JSON nested more than %d levels deep at byte offset %zu", kMaxNesting, offset);
    case Problem::kOutOfRange: return support::Sprintf("a JSON number out of range at byte offset %zu", offset);
    case Problem::kWrongKind:
      return "expected " + expected + " at " + (where.empty() ? "the top level" : where) + ", found " +
             withArticle(found);
  }
  return "unreadable JSON";
}

std::string Node::path() const {
  if (parent_ == nullptr) return std::string();
  std::string out = parent_->path();
  if (member_.empty()) return out + "[" + std::to_string(index_) + "]";
  if (!out.empty()) out += ".";
  return out + std::string(member_);
}

support::Error Node::wrongKind(std::string expected) const { return Fault::WrongKind(path(), std::move(expected), kind()); }

support::Error Node::wrongKind(Kind expected) const { return wrongKind(withArticle(expected)); }

support::Error Node::readObject(std::initializer_list<Member> members) const {
  if (isNull()) return support::Error();
  if (!value_.is_object()) return wrongKind(Kind::kObject);
  for (const auto& [key, member] : value_.items()) {
    const Member* target = matchMember(key, members);
    if (target == nullptr) continue;
    if (support::Error err = target->read(Node(member, this, target->name, 0)); !err.ok()) return err;
  }
  return support::Error();
}

support::Error Node::readArray(const Handler& element) const {
  if (isNull()) return support::Error();
  if (!value_.is_array()) return wrongKind(Kind::kArray);
  for (std::size_t i = 0; i < value_.size(); ++i) {
    if (support::Error err = element(Node(value_[i], this, std::string_view(), i)); !err.ok()) return err;
  }
  return support::Error();
}

support::Error Node::readEachMember(
    const std::function<support::Error(std::string_view name, const Node&)>& member) const {
  if (isNull()) return support::Error();
  if (!value_.is_object()) return wrongKind(Kind::kObject);
  std::size_t i = 0;
  for (const auto& [key, value] : value_.items()) {
    std::string_view name(key.data(), key.size());
    if (support::Error err = member(name, Node(value, this, std::string_view(), i++)); !err.ok()) return err;
  }
  return support::Error();
}

template <typename Assign>
support::Error Node::readText(Assign assign) const {
  if (isNull()) return support::Error();
  if (!value_.is_string()) return wrongKind(Kind::kString);
  assign(std::string_view(value_.get_ref<const WipedValue::string_t&>()));
  return support::Error();
}

support::Error Node::readString(std::string& out) const {
  return readText([&out](std::string_view text) { out.assign(text); });
}

support::Error Node::readString(secret::WipedString& out) const {
  return readText([&out](std::string_view text) { out = secret::WipedString(text); });
}

Handler TextInto(std::string& out) {
  return [&out](const Node& node) { return node.readString(out); };
}

support::Error ReadWhole(std::string_view text, const Handler& handler) { return read(text, true, handler); }

support::Error ReadFirst(std::string_view text, const Handler& handler) { return read(text, false, handler); }

}  // namespace json
