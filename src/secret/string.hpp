// src/secret/ owns secret memory: secret text (this file), the wiped
// string and the wiping allocator under it, and the switch that keeps a
// process holding secrets from dumping core. It uses nothing of ours.
//
// Secret text: a value that never shows what it holds.
//
// Only Reveal() gives the text. Every way of showing the value (stream
// insertion, display(), a field of a printed record) gives the redaction
// text. The bytes live in wiped memory (secret::WipedString): every buffer
// that held them is wiped before it is released, and a moved-from value
// holds nothing. There is deliberately no conversion to std::string and no
// JSON form: records that hold one read it from a JSON string, and outgoing
// data takes the text only through Reveal().
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "secret/wiped_string.hpp"

namespace secret {

// The display form of every secret.
inline constexpr std::string_view kRedacted = "*** REDACTED ***";

class String {
 public:
  String() = default;
  explicit String(secret::WipedString text) : text_(std::move(text)) {}
  // Takes the text over; the buffer of `text` is wiped.
  explicit String(std::string text) : text_(std::move(text)) {}

  // The text, in the value's own buffer: valid while the value lives and
  // is not assigned to. A copy the caller makes is the caller's to wipe.
  const std::string& Reveal() const { return text_.str(); }
  bool empty() const { return text_.empty(); }
  // Always kRedacted.
  std::string display() const { return std::string(kRedacted); }

  friend bool operator==(const String& a, const String& b) { return a.text_ == b.text_; }

 private:
  secret::WipedString text_;
};

inline std::ostream& operator<<(std::ostream& out, const String&) { return out << kRedacted; }

}  // namespace secret
