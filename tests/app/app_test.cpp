// The application as a whole: every command it offers has a result of its
// own, so that a run that fails before its action (a usage error) still
// gives the JSON line of that command.
#include "app/app.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/report.hpp"

namespace app {
namespace {

TEST(App, EveryCommandHasAResultOfItsOwn) {
  RunState state;
  flags::App application = App(state);
  ASSERT_FALSE(application.commands.empty());
  for (const flags::Command& command : application.commands) {
    SCOPED_TRACE(command.name);
    std::optional<commands::Report> report = commands::EmptyReport(command.name);
    ASSERT_TRUE(report.has_value());
    nlohmann::json line = nlohmann::json::parse(commands::ReportLine(*report, support::Error::New("e")));
    EXPECT_EQ(line["command"], command.name);
  }
  EXPECT_FALSE(commands::EmptyReport("no-such-command").has_value());
}

}  // namespace
}  // namespace app
