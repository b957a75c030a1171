// Text that may be secret, in memory that is wiped before it is released.
//
// The bytes live in one buffer on the heap, never inside the object itself,
// even for a short text: moving a value hands that buffer over and leaves
// nothing behind in the moved-from object. The buffer never grows in place
// behind our back: a text that outgrows it moves to a bigger one, and the old
// one is wiped before it goes. The last buffer is wiped when the value dies.
// Copies are values of this type too, wiped the same way; only str() and
// view() let the bytes out, and what a caller makes of them is its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace secret {

class WipedString {
 public:
  // Empty, with no buffer yet.
  WipedString() noexcept = default;
  explicit WipedString(std::string_view text);
  explicit WipedString(const char* text) : WipedString(std::string_view(text)) {}
  // Takes the text over; the buffer of `text` is wiped, so its caller keeps
  // an empty string and no copy of the bytes.
  explicit WipedString(std::string&& text);
  WipedString(const WipedString& other);
  // `other` is left empty, holding nothing.
  WipedString(WipedString&& other) noexcept;
  WipedString& operator=(const WipedString& other);
  WipedString& operator=(WipedString&& other) noexcept;
  ~WipedString();

  void append(std::string_view bytes);
  void push_back(char c) { append(std::string_view(&c, 1)); }
  // Drops the last byte and overwrites it. The text must not be empty.
  void pop_back();
  // Wipes the text and keeps the buffer for what comes next.
  void clear() noexcept;

  std::string_view view() const { return text_; }
  // NUL-terminated, for C interfaces and readers that take a std::string;
  // valid until the value next changes.
  const std::string& str() const { return text_; }
  std::size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }

  friend bool operator==(const WipedString& a, const WipedString& b) { return a.text_ == b.text_; }

 private:
  // Moves the text to a buffer on the heap with room for `needed` bytes,
  // wiping the one it leaves.
  void grow(std::size_t needed);
  bool onHeap() const;

  std::string text_;
};

}  // namespace secret
