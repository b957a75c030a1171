// The lines a workflow writes for a person (the success line, guidance),
// caught in memory so that the page shows the command line's own words.
#pragma once

#include <string>
#include <thread>

#include "support/fd.hpp"
#include "support/writer.hpp"

namespace whm {

// A pipe whose far end a thread drains into memory while the workflow
// runs, so that no amount of output can block the writer.
class Capture {
 public:
  Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  ~Capture();

  // Where the workflow writes. Invalid (writes go nowhere) when no pipe
  // could be made.
  support::Writer writer() const { return support::Writer(write_.get()); }
  // Everything written so far; closes the writing end and waits for the
  // thread, so call it once the workflow has returned.
  const std::string& text();

 private:
  void finish();
  support::Fd write_;
  support::Fd read_;
  std::string text_;
  std::thread drain_;
};

}  // namespace whm
