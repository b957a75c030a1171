// The page's form reader: application/x-www-form-urlencoded, as a browser
// sends a form and a query. The values may be secret (the API key), so they
// are decoded straight into wiped memory and never pass through a plain
// string.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "secret/wiped_string.hpp"
#include "support/error.hpp"

namespace whm {

struct FormField {
  std::string name;
  secret::WipedString value;
};

class Form {
 public:
  // The fields in the order they came.
  const std::vector<FormField>& fields() const { return fields_; }
  // The value of `name`, or none when the form has no such field.
  const secret::WipedString* find(std::string_view name) const;
  // The value of `name` as plain text; "" when absent. Only for fields that
  // are not secret.
  std::string text(std::string_view name) const;
  bool has(std::string_view name) const { return find(name) != nullptr; }

 private:
  friend support::Result<Form> ParseForm(std::string_view encoded);
  std::vector<FormField> fields_;
};

// Reads "name=value&name=value". "+" is a space and "%XX" a byte. Refused,
// with a reason that quotes nothing of the input (it may hold the key): an
// escape that is not "%" and two hexadecimal digits, a pair without "=", a
// name that is empty or not made of lower-case letters, digits and "_", a
// name given twice, and a value holding a control character other than tab,
// line feed and carriage return. An empty text is an empty form; a trailing
// "&" is allowed, as browsers never send one but a hand-typed query may.
support::Result<Form> ParseForm(std::string_view encoded);

}  // namespace whm
