#include "cpanel/cli/envelope.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <initializer_list>
#include <string_view>

#include "support/fold.hpp"
#include "support/format.hpp"

namespace cli {
namespace {

// Keeps members in the order they came, so the later of two members that
// name the same field is the one that counts.
using Json = nlohmann::ordered_json;

// Each data type's name in decoding errors, one per envelope.
template <typename D>
const char* typeName();
template <>
const char* typeName<hostname>() { return "cli.output[cli.hostname]"; }
template <>
const char* typeName<ApiToken>() { return "cli.output[cli.ApiToken]"; }
template <>
const char* typeName<untyped>() { return "cli.output[interface {}]"; }

std::string kindOf(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: return "object";
    case Json::value_t::array: return "array";
    case Json::value_t::string: return "string";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::null: return "null";
    default: return "number";
  }
}

support::Error mismatch(const Json& value, const std::string& field, const char* type) {
  return support::Error::New("json: cannot unmarshal " + kindOf(value) + " into field " + field + " of type " + type);
}

// Hands each member of `object` that names one of `fields` to `fill` with
// that field's index, in the members' order. A member matches a field by
// its exact name, or failing that regardless of letter case.
support::Error forEachField(const Json& object, std::initializer_list<std::string_view> fields,
                            const std::function<support::Error(size_t, const Json&)>& fill) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    size_t found = support::MatchMember(it.key(), fields, [](std::string_view field) { return field; });
    if (found == fields.size()) continue;
    if (support::Error err = fill(found, it.value()); !err.ok()) return err;
  }
  return support::Error();
}

support::Error readText(const Json& value, const std::string& field, std::string& into) {
  if (value.is_null()) return support::Error();
  if (!value.is_string()) return mismatch(value, field, "string");
  into = value.get_ref<const std::string&>();
  return support::Error();
}

support::Error readResult(const Json& value, int8_t& into) {
  if (value.is_null()) return support::Error();
  bool fits = false;
  if (value.is_number_unsigned()) {
    fits = value.get<uint64_t>() <= 127;
  } else if (value.is_number_integer()) {
    int64_t n = value.get<int64_t>();
    fits = n >= -128 && n <= 127;
  }
  // Fractions and exponents (1.5, 1e0) are no integers, whatever their value.
  if (!fits) {
    if (value.is_number()) return support::Error::New("json: cannot unmarshal number into field metadata.result of type int8");
    return mismatch(value, "metadata.result", "int8");
  }
  into = static_cast<int8_t>(value.get<int64_t>());
  return support::Error();
}

support::Error readMetadata(const Json& value, metadata& into) {
  if (value.is_null()) return support::Error();
  if (!value.is_object()) return mismatch(value, "metadata", "cli.metadata");
  return forEachField(value, {"result", "reason"}, [&](size_t field, const Json& member) {
    if (field == 0) return readResult(member, into.Result);
    return readText(member, "metadata.reason", into.Reason);
  });
}

support::Error readData(const Json& value, hostname& into) {
  if (value.is_null()) return support::Error();
  if (!value.is_object()) return mismatch(value, "data", "cli.hostname");
  return forEachField(value, {"hostname"}, [&](size_t, const Json& member) {
    return readText(member, "data.hostname", into.Hostname);
  });
}

// Secret text has no JSON form; the token is read as a plain string.
support::Error readData(const Json& value, ApiToken& into) {
  if (value.is_null()) return support::Error();
  if (!value.is_object()) return mismatch(value, "data", "cli.ApiToken");
  return forEachField(value, {"token", "name"}, [&](size_t field, const Json& member) {
    if (field == 1) return readText(member, "data.name", into.Name);
    if (member.is_null()) return support::Error();
    if (!member.is_string()) return mismatch(member, "data.token", "string");
    into.Token = secret::String(member.get_ref<const std::string&>());
    return support::Error();
  });
}

support::Error readData(const Json&, untyped&) { return support::Error(); }

// A description of a syntax fault that names where, never what: the input
// may hold the token, and the reader's own message quotes the input.
std::string describeSyntax(const Json::parse_error& fault, size_t size) {
  if (fault.byte > size) return "json: unexpected end of JSON input";
  std::string_view what = fault.what();
  if (what.size() >= 21 && what.substr(what.size() - 21) == "expected end of input") {
    return "json: invalid character after top-level value";
  }
  return support::Sprintf("json: invalid character at offset %zu", fault.byte);
}

}  // namespace

template <typename D>
support::Error unmarshal(const std::string& out, output<D>& v) {
  support::Error fault;
  Json root;
  try {
    root = Json::parse(out);
  } catch (const Json::parse_error& e) {
    fault = support::Error::New(describeSyntax(e, out.size()));
  } catch (const Json::exception& e) {
    fault = support::Error::New(support::Sprintf("json: unreadable input (error %d)", e.id));
  }
  if (fault.ok() && !root.is_null()) {
    if (!root.is_object()) {
      fault = support::Error::New("json: cannot unmarshal " + kindOf(root) + " into value of type " + typeName<D>());
    } else {
      fault = forEachField(root, {"metadata", "data", "statusmsg"}, [&](size_t field, const Json& member) {
        if (field == 0) return readMetadata(member, v.Metadata);
        if (field == 1) return readData(member, v.Data);
        return readText(member, "statusmsg", v.StatusMsg);
      });
    }
  }
  if (fault.ok()) return fault;
  return support::Error::WithCause(
      "failed to decode JSON output to \"" + std::string(typeName<D>()) + "\": " + fault.message(), fault);
}

template support::Error unmarshal(const std::string&, output<hostname>&);
template support::Error unmarshal(const std::string&, output<ApiToken>&);
template support::Error unmarshal(const std::string&, output<untyped>&);

}  // namespace cli
