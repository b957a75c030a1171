/*
 * Turns Unix seconds into UTC dates: the range is checked first, then the calendar fields are
 * written at fixed widths. TimeText builds on that and falls back to the bare number.
 */
#include "commands/rfc3339.hpp"

#include <ctime>

#include "support/format.hpp"

namespace commands {
namespace {

// 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z.
constexpr int64_t kFirstSecond = -62135596800;
constexpr int64_t kLastSecond = 253402300799;

}  // namespace

std::optional<std::string> Rfc3339Utc(int64_t unixSeconds) {
  // Both bounds are inclusive: 253402300799 gives "9999-12-31T23:59:59Z", and one second more
  // gives none.
  if (unixSeconds < kFirstSecond || unixSeconds > kLastSecond) return std::nullopt;
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  if (gmtime_r(&t, &tm) == nullptr) return std::nullopt;
  // Four digits for every year: strftime's %Y writes year 999 as "999".
  return support::Sprintf("%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                          tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string TimeText(int64_t unixSeconds) {
  std::optional<std::string> date = Rfc3339Utc(unixSeconds);
  if (date) return *date;
  return support::Sprintf("%lld (Unix time outside the years 1 to 9999)", static_cast<long long>(unixSeconds));
}

}  // namespace commands
