/*
 * Splits an encoded form into named fields and decodes each value directly into the field that
 * keeps it. The first fault ends the parse with an error, so a caller gets a complete form or
 * none.
 */
#include "whm/form.hpp"

#include "url/percent_encoding.hpp"

namespace whm {
namespace {

bool nameByte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

// Taken as unsigned so that the bytes of UTF-8 text, 0x80 and up, do not count as below 0x20.
bool controlByte(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f; }

// Decodes one value into `out`; false at the first bad escape or control
// byte, whether it came escaped or as it stands.
bool decodeValue(std::string_view encoded, secret::WipedString& out) {
  if (url::percent::AppendUnescaped(encoded, url::percent::Component::kQueryComponent, out) !=
      std::string_view::npos) {
    return false;
  }
  // Checked after decoding, so that "%00" and a bare zero byte are both caught.
  for (char c : out.view()) {
    if (controlByte(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

// The pointer leads into the form's own storage and is good only while the form lives unchanged.
const secret::WipedString* Form::find(std::string_view name) const {
  for (const FormField& field : fields_) {
    if (field.name == name) return &field.value;
  }
  return nullptr;
}

std::string Form::text(std::string_view name) const {
  const secret::WipedString* value = find(name);
  return value == nullptr ? std::string() : std::string(value->view());
}

support::Result<Form> ParseForm(std::string_view encoded) {
  Form form;
  size_t start = 0;
  while (start < encoded.size()) {
    size_t end = encoded.find('&', start);
    if (end == std::string_view::npos) end = encoded.size();
    std::string_view pair = encoded.substr(start, end - start);
    start = end + 1;
    // After "a=1&" the loop condition already ends the parse; this line lets a lone "&" give an
    // empty form. In "a=1&&b=2" the empty piece has more after it and fails below for want of "=".
    if (pair.empty() && start >= encoded.size()) break;  // one trailing "&"
    // Only the first "=" separates: "a=b=c" is the field "a" with the value "b=c".
    size_t equals = pair.find('=');
    if (equals == std::string_view::npos) return support::Error::New("a field without \"=\"");
    std::string_view name = pair.substr(0, equals);
    if (name.empty()) return support::Error::New("a field without a name");
    for (char c : name) {
      if (!nameByte(c)) return support::Error::New("a field name that is not lower-case letters, digits and \"_\"");
    }
    if (form.has(name)) return support::Error::New("the field \"" + std::string(name) + "\" given twice");
    FormField field{std::string(name), secret::WipedString()};
    if (!decodeValue(pair.substr(equals + 1), field.value)) {
      return support::Error::New("the field \"" + field.name + "\" is not properly encoded");
    }
    form.fields_.push_back(std::move(field));
  }
  return form;
}

}  // namespace whm
