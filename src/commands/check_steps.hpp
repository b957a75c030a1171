// The checks of the check workflow, one function each, in the order it
// runs them (check.cpp). Each returns its verdict and writes nothing; those
// that run whmapi1 or a transport trace them to `debug`.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "commands/check.hpp"
#include "logging/debug_line.hpp"
#include "support/context.hpp"
#include "support/writer.hpp"

namespace commands {

// Whether this process runs as root, for whom the token is made.
Check checkRoot();

// Where whmapi1 is and the host name it gives; no host name when it fails.
struct Whmapi1Verdict {
  Check check;
  std::optional<std::string> hostname;
};
Whmapi1Verdict checkWhmapi1(const support::Context& ctx, const logging::DebugLine& debug);

// Where the trusted authorities come from and how many there are.
Check checkAuthorities();

// The platform's API host as a run reaches it: its addresses, the route,
// the connection and a verified TLS handshake.
Check checkPlatform(const support::Context& ctx, const std::string& baseUrl, const logging::DebugLine& debug);

// A verified TLS handshake with WHM at `hostname`:`port`, straight from
// this server. `refusal` is OpenSSL's verify code when the platform would
// refuse the certificate; printRefusalHelp then says what to do.
struct WhmCertificateVerdict {
  Check check;
  std::optional<long> refusal;
};
WhmCertificateVerdict checkWhmCertificate(const support::Context& ctx, const std::optional<std::string>& hostname,
                                          int port, const logging::DebugLine& debug);
void printRefusalHelp(support::Writer w, long verifyCode);

// The whole days from now until `end`, rounded down.
long daysUntil(std::chrono::system_clock::time_point end);

}  // namespace commands
