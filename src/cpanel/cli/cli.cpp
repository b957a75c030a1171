#include "cpanel/cli/cli.hpp"

#include <chrono>
#include <utility>

#include "cpanel/cli/envelope.hpp"
#include "process/lookpath.hpp"
#include "process/process.hpp"
#include "support/format.hpp"

namespace cli {
namespace {

// One debug line per run: never the output, which may hold a token.
void traceRun(const logging::DebugLine& debug, const std::string& function, const support::Error& err,
              std::chrono::steady_clock::duration took) {
  if (!debug) return;
  long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  std::string ended = "exit status 0";
  if (const process::ExitError* exit = err.find<process::ExitError>()) {
    ended = exit->text();
  } else if (!err.ok()) {
    ended = err.message();
  }
  debug(support::Sprintf("whmapi1 %s: %s, %lld ms", function.c_str(), ended.c_str(), ms));
}

// Runs `whmapi1 --output jsonpretty <args...>` and decodes its envelope. A
// failure to run gets `step` in front and stays the cause; a decoding error
// comes back as it is; an envelope that reports failure gives `step` and its
// message.
template <typename D>
support::Result<Envelope<D>> call(const support::Context& ctx, const logging::DebugLine& debug, const std::string& step,
                                  std::vector<std::string> args, const process::RunOptions& options = {}) {
  support::Result<Whmapi1Location> tool = FindWhmapi1();
  if (!tool.ok()) return support::Error::Wrap(step, tool.error());

  std::string function = args.empty() ? std::string() : args.front();
  args.insert(args.begin(), {"whmapi1", "--output", "jsonpretty"});
  auto started = std::chrono::steady_clock::now();
  // The output may hold a fresh token: it stays in wiped memory.
  support::Result<secret::WipedString> out = process::Output(ctx, tool.value().path, args, options);
  traceRun(debug, function, out.error(), std::chrono::steady_clock::now() - started);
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

support::Result<Whmapi1Location> FindWhmapi1() {
  support::Result<std::string> found = process::LookPath("whmapi1");
  if (found.ok()) return Whmapi1Location{found.value(), true};
  // A name with a slash is only checked: a file that may be executed.
  if (found.error().as<process::NotFoundError>() != nullptr && process::LookPath(kCpanelWhmapi1).ok()) {
    return Whmapi1Location{kCpanelWhmapi1, false};
  }
  return found.error();
}

support::Result<std::vector<TokenInfo>> ListApiTokens(const support::Context& ctx, const logging::DebugLine& debug) {
  support::Result<Envelope<TokenListData>> envelope =
      call<TokenListData>(ctx, debug, "list api tokens: ", {"api_token_list"});
  if (!envelope.ok()) return envelope.error();
  return std::move(envelope).value().Data.Tokens;
}

support::Result<std::string> GetHostname(const support::Context& ctx, const logging::DebugLine& debug) {
  support::Result<Envelope<HostnameData>> envelope =
      call<HostnameData>(ctx, debug, "get hostname: ", {"gethostname"});
  if (!envelope.ok()) return envelope.error();
  return std::move(envelope).value().Data.Hostname;
}

support::Result<ApiToken> CreateApiToken(const support::Context& ctx, const std::string& name,
                                         const std::vector<std::string>& scope, const support::Context& interrupt,
                                         const logging::DebugLine& debug) {
  std::vector<std::string> args = {"api_token_create", "token_name", name};
  for (const std::string& entry : scope) args.push_back("acl=" + entry);
  support::Result<Envelope<ApiToken>> envelope =
      call<ApiToken>(ctx, debug, "create api token: ", std::move(args), tokenOperation(interrupt));
  if (!envelope.ok()) return envelope.error();
  return std::move(envelope).value().Data;
}

support::Error RevokeApiToken(const support::Context& ctx, const std::string& name, const support::Context& interrupt,
                              const logging::DebugLine& debug) {
  support::Result<Envelope<AnyData>> envelope =
      call<AnyData>(ctx, debug, "revoke api token: ", {"api_token_revoke", "token_name", name},
                    tokenOperation(interrupt));
  return envelope.error();
}

}  // namespace cli
