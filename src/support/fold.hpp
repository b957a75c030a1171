// Names compared regardless of ASCII letter case: header names, host names,
// and the members of JSON records, which match their fields by exact name
// first and by folded name second.
#pragma once

#include <cstddef>
#include <string_view>

namespace support {

// True when `a` and `b` differ at most in the case of ASCII letters.
bool EqualFoldAscii(std::string_view a, std::string_view b);

// The index in `fields` of the field a JSON member named `key` fills: the
// field of exactly that name, else the first whose name equals `key`
// regardless of ASCII letter case; fields.size() when none does. `nameOf`
// gives a field's name.
template <typename Fields, typename NameOf>
std::size_t MatchMember(std::string_view key, const Fields& fields, NameOf nameOf) {
  std::size_t folded = fields.size();
  std::size_t index = 0;
  for (const auto& field : fields) {
    std::string_view name = nameOf(field);
    if (name == key) return index;
    if (folded == fields.size() && EqualFoldAscii(name, key)) folded = index;
    ++index;
  }
  return folded;
}

}  // namespace support
