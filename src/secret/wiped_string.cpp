#include "secret/wiped_string.hpp"

#include <string.h>

#include <algorithm>
#include <functional>
#include <utility>

namespace secret {
namespace {

// The whole buffer, not just the text: a shorter text may have replaced a
// longer one in the same storage.
void wipe(std::string& text) noexcept {
  explicit_bzero(text.data(), text.capacity());
  text.clear();
}

// The longest text a std::string keeps inside itself. Anything it reserves
// beyond that is on the heap.
std::size_t inlineCapacity() {
  static const std::size_t capacity = std::string().capacity();
  return capacity;
}

bool within(const char* p, const char* begin, const char* end) {
  return std::less_equal<const char*>()(begin, p) && std::less<const char*>()(p, end);
}

}  // namespace

WipedString::WipedString(std::string_view text) { append(text); }

WipedString::WipedString(std::string&& text) : WipedString(std::string_view(text)) { wipe(text); }

WipedString::WipedString(const WipedString& other) : WipedString(other.view()) {}

WipedString::WipedString(WipedString&& other) noexcept : text_(std::move(other.text_)) {
  // The buffer went over; should a library keep anything in the object it
  // leaves, that goes too.
  wipe(other.text_);
}

WipedString& WipedString::operator=(const WipedString& other) {
  if (this != &other) {
    WipedString copy(other);
    text_.swap(copy.text_);
  }  // the copy, now holding the old buffer, wipes it
  return *this;
}

WipedString& WipedString::operator=(WipedString&& other) noexcept {
  if (this != &other) {
    WipedString taken(std::move(other));
    text_.swap(taken.text_);
  }
  return *this;
}

WipedString::~WipedString() { explicit_bzero(text_.data(), text_.capacity()); }

void WipedString::append(std::string_view bytes) {
  if (bytes.empty()) return;  // no buffer for nothing
  if (onHeap() && text_.capacity() - text_.size() >= bytes.size()) {
    text_.append(bytes);
    return;
  }
  // Bytes of our own text move with it.
  const char* begin = text_.data();
  bool own = within(bytes.data(), begin, begin + text_.size());
  std::size_t offset = own ? static_cast<std::size_t>(bytes.data() - begin) : 0;
  grow(text_.size() + bytes.size());
  if (own) bytes = std::string_view(text_.data() + offset, bytes.size());
  text_.append(bytes);
}

void WipedString::pop_back() {
  text_.back() = '\0';
  text_.pop_back();
}

void WipedString::clear() noexcept { wipe(text_); }

void WipedString::grow(std::size_t needed) {
  std::string bigger;
  bigger.reserve(std::max({needed, 2 * text_.capacity(), inlineCapacity() + 1}));
  bigger.append(text_);
  wipe(text_);
  text_.swap(bigger);
}  // `bigger` frees the old buffer, wiped

bool WipedString::onHeap() const {
  const char* self = reinterpret_cast<const char*>(&text_);
  return !within(text_.data(), self, self + sizeof text_);
}

}  // namespace secret
