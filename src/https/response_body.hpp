// What the transport reads and keeps of a response body, and when it stops.
//
// The platform is not ours: it may answer with more bytes than memory holds,
// or never end its answer. Nothing is kept without a bound, and reading
// stops as soon as what the caller needs is there.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "json/scanner.hpp"
#include "secret/wiped_string.hpp"

namespace https {

// The most of a body that is kept or read through: ample for any real
// answer of the platform (a validation answer lists a few problems).
inline constexpr std::size_t kMaxKeptBody = std::size_t{1} << 20;

enum class BodyUse {
  kNone,            // not read at all: the transfer stops once the head is complete
  kFirstJsonValue,  // kept up to the end of the first JSON value
  kUpToCap,         // kept whole, up to the cap
  kDrained,         // read through up to the cap (the connection stays usable), kept nowhere
};

class ResponseBody {
 public:
  explicit ResponseBody(BodyUse use = BodyUse::kNone, std::size_t cap = kMaxKeptBody) : use_(use), cap_(cap) {}

  // Takes the next bytes of the body as they arrive. False once nothing
  // more is wanted: the value is complete (or can never be), the cap is
  // reached, or the body is not read at all. A chunk that completes the
  // value is taken whole, so an answer that ends with it leaves its
  // connection fit for the next request; finished() then says that what
  // follows is not wanted.
  bool take(std::string_view chunk);
  // The first JSON value is complete: the reader need wait for nothing more.
  bool finished() const { return use_ == BodyUse::kFirstJsonValue && done_ && !cut_; }

  BodyUse use() const { return use_; }
  // What was kept: for kFirstJsonValue the value's bytes (white space in
  // front included; an invalid or too deep value up to its faulty byte),
  // for kUpToCap the body's first bytes.
  std::string_view text() const { return text_.view(); }
  secret::WipedString release() { return std::move(text_); }
  // The body went on past the cap, and the rest was not read.
  bool cut() const { return cut_; }

 private:
  bool takeUpToCap(std::string_view chunk, bool keep);
  bool takeJsonValue(std::string_view chunk);

  BodyUse use_;
  std::size_t cap_;
  std::size_t seen_ = 0;  // bytes taken so far, kept or not
  secret::WipedString text_;  // an answer may carry a secret (the challenge)
  bool cut_ = false;
  bool done_ = false;  // nothing more is wanted
  json::FirstValueScanner scanner_;
};

}  // namespace https
