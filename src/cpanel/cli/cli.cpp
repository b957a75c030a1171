#include "cpanel/cli/cli.hpp"

#include <utility>

#include "cpanel/cli/envelope.hpp"
#include "process/lookpath.hpp"
#include "process/process.hpp"

namespace cli {
namespace {

// Runs `whmapi1 --output jsonpretty <args...>` and decodes its envelope. A
// failure to run gets `step` in front and stays the cause; a decoding error
// comes back as it is; an envelope that reports failure gives `step` and its
// message.
template <typename D>
support::Result<Envelope<D>> call(const support::Context& ctx, const std::string& step, std::vector<std::string> args,
                                  const process::RunOptions& options = {}) {
  static const char kTool[] = "whmapi1";
  support::Result<std::string> path = process::LookPath(kTool);
  if (!path.ok()) return support::Error::Wrap(step, path.error());

  args.insert(args.begin(), {kTool, "--output", "jsonpretty"});
  // The output may hold a fresh token: it stays in wiped memory.
  support::Result<secret::WipedString> out = process::Output(ctx, path.value(), args, options);
  if (!out.ok()) return support::Error::Wrap(step, out.error());

  Envelope<D> envelope;
  if (support::Error err = unmarshal(out.value().view(), envelope); !err.ok()) return err;
  if (envelope.Metadata.Result == 0) return support::Error::New(step + envelope.ErrorMessage());
  return envelope;
}

// The token operations run in a process group of their own. The terminal's
// interrupt key or a hang-up must not cut one short: a creation ended half
// way leaves nobody knowing whether the token exists. The caller decides
// what an interrupt means for them.
process::RunOptions tokenOperation(const support::Context& interrupt) {
  return {.ownProcessGroup = true, .interrupt = &interrupt};
}

}  // namespace

support::Result<std::string> GetHostname(const support::Context& ctx) {
  support::Result<Envelope<HostnameData>> envelope = call<HostnameData>(ctx, "get hostname: ", {"gethostname"});
  if (!envelope.ok()) return envelope.error();
  return std::move(envelope).value().Data.Hostname;
}

support::Result<ApiToken> CreateApiToken(const support::Context& ctx, const std::string& name,
                                         const std::vector<std::string>& scope, const support::Context& interrupt) {
  std::vector<std::string> args = {"api_token_create", "token_name", name};
  for (const std::string& entry : scope) args.push_back("acl=" + entry);
  support::Result<Envelope<ApiToken>> envelope =
      call<ApiToken>(ctx, "create api token: ", std::move(args), tokenOperation(interrupt));
  if (!envelope.ok()) return envelope.error();
  return std::move(envelope).value().Data;
}

support::Error RevokeApiToken(const support::Context& ctx, const std::string& name,
                              const support::Context& interrupt) {
  support::Result<Envelope<AnyData>> envelope =
      call<AnyData>(ctx, "revoke api token: ", {"api_token_revoke", "token_name", name},
                    tokenOperation(interrupt));
  return envelope.error();
}

}  // namespace cli
