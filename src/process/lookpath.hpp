// Finding a program the way a shell does, through the PATH variable.
#pragma once

#include <string>
#include <utility>

#include "support/error.hpp"

namespace process {

// The path of the program `file`.
//
// A name with a slash is taken as it stands. Any other name is looked up in
// the directories of PATH, in order, split at ":" (an empty entry stands for
// the current directory); the first entry that is not a directory and may be
// executed wins. Unset or empty PATH finds nothing.
//
// Errors name the file and say whether nothing was found or the first match
// came through a relative entry. Such a match is refused, not skipped: a
// program planted in the working directory is never run by accident, even
// when a later entry would have matched.
support::Result<std::string> LookPath(const std::string& file);

// The payload of LookPath's error when nothing was found at all (not for a
// relative match, which is refused): callers that know a usual place of the
// program may look there instead.
class NotFoundError : public support::ErrorPayload {
 public:
  explicit NotFoundError(std::string text) : text_(std::move(text)) {}
  std::string text() const override { return text_; }

 private:
  std::string text_;
};

}  // namespace process
