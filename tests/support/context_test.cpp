// Cancellation contexts: what ends them, and how a waiter learns of it.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "support/context.hpp"

namespace support {
namespace {

std::string Text(const Context& ctx) { return ctx.err().ok() ? "live" : ctx.err().message(); }

// Whether a waiter polling wakeFd() would be woken, waiting at most a while.
bool Woken(const Context& ctx) {
  if (ctx.wakeFd() < 0) return false;
  pollfd p{ctx.wakeFd(), POLLIN, 0};
  return poll(&p, 1, 10000) == 1;
}

TEST(Context, ADerivedContextEndsWithItsParentOnly) {
  struct Case {
    const char* name;
    std::function<void(const Context& parent, const Context& child)> act;
    std::string parent;
    std::string child;
  };
  const Case cases[] = {
      {"nothing cancelled", [](const Context&, const Context&) {}, "live", "live"},
      {"parent cancelled", [](const Context& parent, const Context&) { parent.cancel(); }, "context canceled",
       "context canceled"},
      {"child cancelled", [](const Context&, const Context& child) { child.cancel(); }, "live", "context canceled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Context parent = Context::WithCancel();
    Context child = Context::WithCancel(parent);
    c.act(parent, child);
    EXPECT_EQ(Text(parent), c.parent);
    EXPECT_EQ(Text(child), c.child);
    if (c.child != "live") {
      EXPECT_TRUE(Woken(child)) << "a waiter on the child would sleep on";
    }
  }
}

TEST(Context, ADerivedContextKeepsItsParentsDeadline) {
  Context parent = Context::WithDeadline(Context::Clock::now() - std::chrono::seconds(1));
  Context child = Context::WithCancel(parent);
  EXPECT_EQ(child.deadline(), parent.deadline());
  EXPECT_EQ(Text(child), "context deadline exceeded");
}

TEST(Context, AChildOfTheBackgroundCanBeCancelled) {
  Context child = Context::WithCancel(Context::Background());
  EXPECT_EQ(Text(child), "live");
  EXPECT_FALSE(child.deadline().has_value());
  child.cancel();
  EXPECT_EQ(Text(child), "context canceled");
  EXPECT_TRUE(Woken(child));
}

// A later deadline: nothing until endIn(), then the context ends that long
// after, and a waiter on wakeFd() is woken by it; only the first endIn()
// counts, and the parent still ends it at once.
TEST(Context, ALaterDeadlineEndsTheContextOnlyOnceSet) {
  Context parent = Context::WithCancel();
  Context later = Context::WithLaterDeadline(parent);
  pollfd p{later.wakeFd(), POLLIN, 0};
  EXPECT_EQ(Text(later), "live");
  EXPECT_FALSE(later.deadline().has_value());
  EXPECT_EQ(poll(&p, 1, 0), 0) << "woken before anything ended it";

  later.endIn(std::chrono::milliseconds(20));
  std::optional<Context::Clock::time_point> deadline = later.deadline();
  ASSERT_TRUE(deadline.has_value());
  later.endIn(std::chrono::hours(1));
  EXPECT_EQ(later.deadline(), deadline) << "a second endIn() moved the deadline";
  EXPECT_TRUE(Woken(later));
  EXPECT_EQ(Text(later), "context deadline exceeded");

  Context cancelled = Context::WithLaterDeadline(parent);
  parent.cancel();
  EXPECT_TRUE(Woken(cancelled));
  EXPECT_EQ(Text(cancelled), "context canceled");
}

}  // namespace
}  // namespace support
