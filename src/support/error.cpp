/*
 * Builds error values as shared, immutable payloads, with ok as the null payload that readers test
 * before dereferencing. The text constructors meet in one payload class holding a text and at most
 * one cause, and Wrap goes through WithCause, so a chain grows by one payload per layer.
 */
#include "support/error.hpp"

#include <new>

namespace support {

const std::vector<Error>& ErrorPayload::causes() const {
  // Static, so the returned reference outlives the call.
  static const std::vector<Error> none;
  return none;
}

namespace {

class TextPayload : public ErrorPayload {
 public:
  TextPayload(std::string text, std::vector<Error> causes)
      : text_(std::move(text)), causes_(std::move(causes)) {}
  std::string text() const override { return text_; }
  const std::vector<Error>& causes() const override { return causes_; }

 private:
  std::string text_;
  std::vector<Error> causes_;
};

}  // namespace

Error Error::New(std::string text) { return Make<TextPayload>(std::move(text), std::vector<Error>{}); }

Error Error::WithCause(std::string text, Error cause) {
  std::vector<Error> causes;
  // An ok cause is dropped, so it never counts as a wrapped error.
  if (!cause.ok()) causes.push_back(std::move(cause));
  return Make<TextPayload>(std::move(text), std::move(causes));
}

Error Error::Wrap(const std::string& context, Error cause) {
  // The text must be read before the cause is moved away below.
  std::string text = context + cause.message();
  return WithCause(std::move(text), std::move(cause));
}

Error Error::FromCurrentException() {
  try {
    // With no exception being handled, this rethrow would terminate the process.
    throw;
  } catch (const std::bad_alloc&) {
    return New("out of memory");
  } catch (...) {
    return New("internal error");
  }
}

std::string Error::message() const { return ok() ? std::string() : payload_->text(); }

std::vector<Error> Error::causes() const { return ok() ? std::vector<Error>{} : payload_->causes(); }

// Compares payload identity: equal texts made separately differ, and ok matches nothing, not even
// ok.
bool Error::is(const Error& other) const { return !ok() && payload_ == other.payload_; }

}  // namespace support
