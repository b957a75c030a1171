#include "https/response_body.hpp"

namespace https {

using State = json::FirstValueScanner::State;

bool ResponseBody::take(std::string_view chunk) {
  switch (use_) {
    case BodyUse::kNone: return false;
    case BodyUse::kFirstJsonValue: return takeJsonValue(chunk);
    case BodyUse::kUpToCap: return takeUpToCap(chunk, true);
    case BodyUse::kDrained: return takeUpToCap(chunk, false);
  }
  return false;
}

bool ResponseBody::takeUpToCap(std::string_view chunk, bool keep) {
  if (done_) return false;
  std::size_t room = cap_ - seen_;
  if (chunk.size() > room) {
    if (keep) text_.append(chunk.substr(0, room));
    seen_ = cap_;
    cut_ = true;
    done_ = true;
    return false;
  }
  if (keep) text_.append(chunk);
  seen_ += chunk.size();
  return true;
}

bool ResponseBody::takeJsonValue(std::string_view chunk) {
  // Bytes after the value, in a later chunk: the answer goes on, unread.
  if (done_) return false;
  State state = scanner_.feed(chunk);
  std::size_t end = seen_ + chunk.size();  // what the value needs of the input so far
  if (state == State::kComplete) end = scanner_.position();
  if (state == State::kInvalid || state == State::kTooDeep) end = scanner_.position() + 1;
  if (end > cap_) {
    text_.append(chunk.substr(0, cap_ - seen_));
    seen_ = cap_;
    cut_ = true;
    done_ = true;
    return false;
  }
  text_.append(chunk.substr(0, end - seen_));
  seen_ += chunk.size();
  if (state == State::kMore) return true;
  done_ = true;
  // A complete value takes its chunk whole; a faulty one ends the reading,
  // since the decoder fails on it whatever follows.
  return state == State::kComplete;
}

}  // namespace https
