// Running a piece of a test in a forked child process: for code that ends
// the process, changes process-wide state (signal dispositions, namespaces,
// the user) or must be killed if it hangs.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace testing_support {

// Appends to what the parent receives; what was reported before the child
// died is kept.
using Report = std::function<void(std::string_view)>;

struct Forked {
  std::string report;
  std::optional<int> status;  // the wait status; nothing when killed at the deadline
  // "exit N", "signal N", or "still running" when killed at the deadline.
  std::string ending() const;
};

// Runs `body` in a child, which then exits with status 0, and waits for the
// child's end up to `timeout`.
Forked RunForked(const std::function<void(const Report&)>& body,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace testing_support
