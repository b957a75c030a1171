// The check workflow: before a rollout, whether this server will connect,
// and why not. It changes nothing: it creates no token, sends no HTTP
// request (the probes end after their TLS handshakes) and writes no file.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/context.hpp"
#include "support/writer.hpp"
#include "tavrell/apiclient/logger.hpp"

namespace commands {

enum class CheckResult { Ok, Warn, Fail };

struct Check {
  std::string name;
  CheckResult result;
  std::string detail;
};

struct CheckOptions {
  std::string baseUrl;  // --base-api-url; "" is the default platform address (apiclient::DefaultBaseUrl())
  // The "key" and "token" checks; an empty function leaves its line out.
  std::function<Check(const support::Context&)> key;
  std::function<Check(const support::Context&)> token;
  // --allow-unsecure-connection: the platform will connect to a WHM
  // certificate it would otherwise refuse, so such a certificate is a
  // warning, not a failure.
  bool allowUnsecure = false;
  int whmPort = 2087;  // where WHM serves on the host name whmapi1 gives
  // When given, gets the host name whmapi1 gave (empty when it gave none).
  std::string* hostname = nullptr;
  // When given, the facilities' debug lines (whmapi1's runs, the probes'
  // transports) go to it at debug level; none: no debug lines.
  apiclient::Logger* logger = nullptr;
};

// Runs every check in a fixed order: root, whmapi1, key, authorities,
// platform, whm-certificate, token. Each check's line (CheckLine) is
// written to `out` as soon as the check is over; the guidance for a WHM
// certificate the platform would refuse follows it on `errWriter`. Returns
// the checks in order. Never fails as a whole: a check that cannot run,
// throws, or runs out of `ctx` is a FAIL line.
std::vector<Check> RunChecks(const support::Context& ctx, const CheckOptions& opts, support::Writer out,
                             support::Writer errWriter);

// A check's result as the check's line and the WHM page show it: "ok",
// "warn" or "FAIL".
const char* CheckWord(CheckResult result);

// A check's line: its result word ("ok", "warn" or "FAIL") padded to 5
// columns, its name padded to 16, its detail, and a line feed.
std::string CheckLine(const Check& check);

}  // namespace commands
