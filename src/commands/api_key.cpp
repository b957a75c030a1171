#include "commands/api_key.hpp"

#include "support/space.hpp"

namespace commands {
namespace {

// A C0 or C1 control character, or DEL: U+0000-U+001F, U+007F-U+009F.
bool hasControlCharacter(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // U+0080-U+009F in UTF-8: C2 80 to C2 9F.
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(text[i + 1]) >= 0x80) {
      return true;
    }
  }
  return false;
}

}  // namespace

support::Result<secret::String> ApiKeyFromText(std::string_view text, const std::string& source) {
  std::string_view trimmed = support::TrimSpace(text);
  if (hasControlCharacter(trimmed)) return support::Error::New(source + " must not contain control characters.");
  return secret::String(secret::WipedString(trimmed));
}


}  // namespace commands
