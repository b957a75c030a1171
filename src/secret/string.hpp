// Secret text: a value that never shows what it holds.
//
// Only Reveal() gives the text. Every way of showing the value (stream
// insertion, display(), a field of a printed record) gives the redaction
// text. The bytes are wiped when the value dies or is moved from. There is
// deliberately no conversion to std::string and no JSON form: records that
// hold one read it from a plain JSON string, and outgoing data takes the text
// only through Reveal().
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace secret {

// The display form of every secret.
inline constexpr std::string_view kRedacted = "*** REDACTED ***";

class String {
 public:
  String() = default;
  // Takes the text over; what a short text leaves behind in `text` is wiped.
  explicit String(std::string text);
  String(const String& other) : text_(other.text_) {}
  String(String&& other) noexcept : text_(other.text_) { other.wipe(); }
  String& operator=(const String& other);
  String& operator=(String&& other) noexcept;
  ~String() { wipe(); }

  const std::string& Reveal() const { return text_; }
  bool empty() const { return text_.empty(); }
  // Always kRedacted.
  std::string display() const { return std::string(kRedacted); }

  friend bool operator==(const String& a, const String& b) { return a.text_ == b.text_; }

 private:
  void wipe() noexcept;
  std::string text_;
};

inline std::ostream& operator<<(std::ostream& out, const String&) { return out << kRedacted; }

}  // namespace secret
