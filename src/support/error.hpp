// src/support/ owns what every part shares and nothing else: error values
// (this file), the context of a run (context.hpp), descriptors (fd.hpp),
// the writer of every output (writer.hpp), text helpers (format, fold,
// space), system error texts (os_error.hpp), the interrupt window and the
// link-time guards. It uses nothing of ours.
//
// Error values: cheap, immutable, with the cause kept reachable.
//
// An Error is either ok (the empty value) or holds a payload that gives its
// text and its causes. Layers add context by wrapping; callers look for an
// error of a given kind along the chain with find<T>(). Nothing here throws.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace support {

class Error;

// The payload of an error. Typed errors (an HTTP refusal, say) derive from it
// and carry their data; their text is derived from that data in text().
class ErrorPayload {
 public:
  virtual ~ErrorPayload() = default;
  virtual std::string text() const = 0;
  // The errors this one wraps, searched in order by Error::find. The payload
  // holds them itself: find() hands out pointers into their payloads, which
  // must live as long as this one.
  virtual const std::vector<Error>& causes() const;
};

class [[nodiscard]] Error {
 public:
  // The ok value: no error.
  Error() = default;

  // A plain error with a fixed text and no cause.
  static Error New(std::string text);
  // An error with its own full text that keeps `cause` reachable, for
  // formats where the cause's text is already part of `text`.
  static Error WithCause(std::string text, Error cause);
  // "<context><cause text>", keeping the cause: the usual way a layer adds
  // context, e.g. Wrap("create api token: ", err).
  static Error Wrap(const std::string& context, Error cause);
  // The error for the exception being handled; call it inside a catch
  // block. One fixed text for std::bad_alloc and one for anything else,
  // never what(): it may quote input, secrets included.
  static Error FromCurrentException();
  // An error of a payload type of the caller's.
  template <typename T, typename... Args>
  static Error Make(Args&&... args) {
    return Error(std::make_shared<const T>(std::forward<Args>(args)...));
  }

  bool ok() const { return payload_ == nullptr; }
  // The full text; empty for ok.
  std::string message() const;
  std::vector<Error> causes() const;

  // This error's payload when it is a T, else nullptr.
  template <typename T>
  const T* as() const {
    return dynamic_cast<const T*>(payload_.get());
  }
  // The first T along the chain: this error, then each cause with its own
  // chain, in order, depth first.
  template <typename T>
  const T* find() const {
    if (ok()) return nullptr;
    if (const T* hit = as<T>()) return hit;
    for (const Error& cause : payload_->causes()) {
      if (const T* hit = cause.find<T>()) return hit;
    }
    return nullptr;
  }
  // True when `other` is the very same error value (sentinel comparison).
  bool is(const Error& other) const;

 private:
  explicit Error(std::shared_ptr<const ErrorPayload> payload) : payload_(std::move(payload)) {}
  std::shared_ptr<const ErrorPayload> payload_;
};

// A value or the error that kept it from being made.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : error_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return error_.ok(); }
  const Error& error() const { return error_; }
  const T& value() const& { return value_; }
  T& value() & { return value_; }
  T&& value() && { return std::move(value_); }

 private:
  T value_{};
  Error error_;
};

}  // namespace support
