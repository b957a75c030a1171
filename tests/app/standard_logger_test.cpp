// The standard logger as the platform client sees it.
#include "app/standard_logger.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace app {
namespace {

TEST(StandardLogger, ErrorsShowAndDebugLinesDoNot) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  support::log::Options options;
  options.fd = fds[1];
  options.isTerminal = [](int) { return false; };
  support::log::Logger target(options);
  StandardLogger logger(target);

  logger.Debugf("hidden %d", 1);
  logger.Errorf("request %s failed: %d", "POST", 500);
  close(fds[1]);
  std::string written;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) written.append(buf, static_cast<size_t>(n));
  close(fds[0]);

  EXPECT_NE(written.find(" level=error msg=\"request POST failed: 500\"\n"), std::string::npos) << written;
  EXPECT_EQ(written.find("hidden"), std::string::npos) << written;
}

}  // namespace
}  // namespace app
