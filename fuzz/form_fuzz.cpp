// The WHM page's form reader, fed with outside text: every request body
// and query string a browser, or anyone else, sends the page.
//
// Input: the encoded form, as it comes.
//
// Besides "no crash", checks that
//   - a form that reads encodes back (every byte escaped) to one that reads
//     to the very same fields, and
//   - a refusal never quotes a value: the reason holds none of the input's
//     bytes past the first "=" of a pair, beyond a field's name.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.hpp"
#include "whm/form.hpp"

namespace {

// A value no name can hold (names are lower-case letters, digits and "_"),
// planted in every value of the second parse: a refusal must not show it.
constexpr std::string_view kMarker = "ZQ-VALUE-MARKER";

std::string escaped(std::string_view text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::bytes(data, size);
  support::Result<whm::Form> form = whm::ParseForm(input);
  if (form.ok()) {
    std::string again;
    for (const whm::FormField& field : form.value().fields()) {
      again += (again.empty() ? "" : "&") + field.name + "=" + escaped(field.value.view());
    }
    support::Result<whm::Form> reread = whm::ParseForm(again);
    if (!reread.ok()) fuzz::fail("a form that read does not read again once encoded");
    const auto& a = form.value().fields();
    const auto& b = reread.value().fields();
    if (a.size() != b.size()) fuzz::fail("a form read again has another number of fields");
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i].name != b[i].name || !(a[i].value == b[i].value)) fuzz::fail("a form read again differs");
    }
  }
  // Each pair's value with the marker in front: whatever the reader refuses,
  // its reason must not show it.
  std::string planted;
  size_t start = 0;
  while (start <= input.size()) {
    size_t end = input.find('&', start);
    if (end == std::string_view::npos) end = input.size();
    std::string_view pair = input.substr(start, end - start);
    size_t equals = pair.find('=');
    planted += std::string(pair.substr(0, equals == std::string_view::npos ? pair.size() : equals + 1));
    if (equals != std::string_view::npos) planted += std::string(kMarker) + std::string(pair.substr(equals + 1));
    if (end == input.size()) break;
    planted += '&';
    start = end + 1;
  }
  support::Result<whm::Form> refused = whm::ParseForm(planted);
  if (!refused.ok() && refused.error().message().find(kMarker) != std::string::npos) {
    fuzz::fail("a refusal quotes a value");
  }
  return 0;
}
