/*
 * Runs the checks one after another, turns an exception from a check into its failed verdict, and
 * both writes and collects each result. The host name from whmapi1 feeds the certificate check, so
 * whmapi1 has to come first.
 */
#include "commands/check.hpp"

#include <type_traits>
#include <utility>

#include "commands/check_steps.hpp"
#include "commands/debug_lines.hpp"
#include "support/error.hpp"
#include "support/format.hpp"

namespace commands {
namespace {

Check failedCheck(const char* name) {
  // Needs an exception in flight, so it is called only from the catch block below.
  return {name, CheckResult::Fail, support::Error::FromCurrentException().message()};
}

// Runs one check; an exception on the way is that check's failure, so that
// every other check still runs.
template <typename Run>
auto guarded(const char* name, Run run) {
  using Verdict = decltype(run());
  try {
    return run();
  } catch (...) {
    if constexpr (std::is_same_v<Verdict, Check>) {
      return failedCheck(name);
    } else {
      // The members besides `check` stay empty: a whmapi1 check that threw has no host name, and a
      // certificate check that threw has no refusal.
      Verdict failed{};
      failed.check = failedCheck(name);
      return failed;
    }
  }
}

}  // namespace

const char* CheckWord(CheckResult result) {
  switch (result) {
    case CheckResult::Ok:
      return "ok";
    case CheckResult::Warn:
      return "warn";
    case CheckResult::Fail:
      break;
  }
  return "FAIL";
}

std::string CheckLine(const Check& check) {
  // The widths pad but do not cut: "whm-certificate" has 15 characters, which leaves one space
  // before the detail.
  return support::Sprintf("%-5s%-16s%s\n", CheckWord(check.result), check.name.c_str(), check.detail.c_str());
}

std::vector<Check> RunChecks(const support::Context& ctx, const CheckOptions& opts, support::Writer out,
                             support::Writer errWriter) {
  std::vector<Check> checks;
  auto report = [&](Check check) {
    out.Write(CheckLine(check));
    checks.push_back(std::move(check));
  };

  logging::DebugLine debug = opts.logger != nullptr ? DebugLines(*opts.logger) : logging::DebugLine();
  report(guarded("root", checkRoot));
  Whmapi1Verdict whmapi1 = guarded("whmapi1", [&] { return checkWhmapi1(ctx, debug); });
  report(whmapi1.check);
  // Assigned after a failure too, so the caller's string does not keep an earlier name.
  if (opts.hostname != nullptr) *opts.hostname = whmapi1.hostname.value_or("");
  if (opts.key) report(guarded("key", [&] { return opts.key(ctx); }));
  report(guarded("authorities", checkAuthorities));
  report(guarded("platform", [&] { return checkPlatform(ctx, opts.baseUrl, debug); }));
  WhmCertificateVerdict whm =
      guarded("whm-certificate", [&] { return checkWhmCertificate(ctx, whmapi1.hostname, opts.whmPort, debug); });
  // Only a refused certificate is lowered to a warning; a failure without a refusal, such as a
  // missing host name, stays FAIL. Clearing the refusal also skips the guidance below.
  if (whm.refusal && opts.allowUnsecure) {
    whm.check.result = CheckResult::Warn;
    whm.check.detail += "; --allow-unsecure-connection lets the platform connect all the same (not recommended)";
    whm.refusal.reset();
  }
  report(whm.check);
  if (whm.refusal) {
    try {
      printRefusalHelp(errWriter, *whm.refusal);
    } catch (...) {
      // The line above already says it would be refused.
    }
  }
  if (opts.token) report(guarded("token", [&] { return opts.token(ctx); }));
  return checks;
}

}  // namespace commands
