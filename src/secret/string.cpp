#include "secret/string.hpp"

#include <string.h>

namespace secret {

String::String(std::string text) : text_(std::move(text)) {
  // A moved-from short string keeps its bytes in its own small buffer.
  explicit_bzero(text.data(), text.capacity());
}

void String::wipe() noexcept {
  // The whole buffer, not just the used part: a shorter text may have
  // replaced a longer one in the same storage.
  if (text_.capacity() > 0) explicit_bzero(text_.data(), text_.capacity());
  text_.clear();
}

String& String::operator=(const String& other) {
  if (this != &other) {
    wipe();
    text_ = other.text_;
  }
  return *this;
}

String& String::operator=(String&& other) noexcept {
  if (this != &other) {
    wipe();
    text_ = other.text_;
    other.wipe();
  }
  return *this;
}

}  // namespace secret
