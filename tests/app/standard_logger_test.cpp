// The standard logger as the platform client sees it.
#include "app/standard_logger.hpp"

#include <gtest/gtest.h>

#include "testing/captured_output.hpp"
#include "testing/log_lines.hpp"
#include "testing/scoped.hpp"

namespace app {
namespace {

TEST(StandardLogger, ErrorsShowAndDebugLinesDoNot) {
  testing_support::CapturedOutput err;
  // Descriptor 2 is redirected before the logger is made and used, so its lines land in `err`.
  testing_support::ScopedFd standardError(2, err.fd());
  StandardLogger logger;

  logger.Debugf("hidden %d", 1);
  logger.Errorf("request %s failed: %d", "POST", 500);

  std::optional<std::vector<testing_support::KeyValueEntry>> entries =
      testing_support::ParseKeyValueLines(err.text());
  ASSERT_TRUE(entries.has_value()) << err.text();
  // One entry for two calls is what proves the debug line was dropped; the assertion also guards
  // the indexing below.
  ASSERT_EQ(entries->size(), 1u) << err.text();
  EXPECT_EQ((*entries)[0].level, "error");
  EXPECT_EQ((*entries)[0].msg, "request POST failed: 500");
}

}  // namespace
}  // namespace app
