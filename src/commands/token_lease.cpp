#include "commands/token_lease.hpp"

#include <chrono>
#include <utility>

#include "commands/report.hpp"
#include "commands/rfc3339.hpp"
#include "commands/tokens.hpp"

namespace commands {
namespace {

// After an interrupt or the run's deadline the token is taken back within
// this time, by a revocation that starts then or one already under way; a
// whmapi1 that takes longer is killed, and the run ends all the same.
constexpr auto kTakeBackLimit = std::chrono::seconds(5);

bool deadlinePassed(const support::Context& ctx) { return ctx.err().is(support::ContextDeadlineExceeded()); }

}  // namespace

TokenLease::TokenLease(const support::Context& ctx, support::Writer errWriter, logging::DebugLine debug)
    : ctx_(ctx), errWriter_(errWriter), debug_(std::move(debug)), window_(ctx, kTakeBackLimit) {}

support::Result<cli::ApiToken> TokenLease::create(const std::vector<std::string>& scope) {
  support::Result<cli::ApiToken> token = cli::CreateApiToken(ctx_, kTokenName, scope, window_.context(), debug_);
  if (token.ok()) {
    state_ = TokenState::kHeld;
    createTime_ = token.value().CreateTime;
  } else {
    // whmapi1 was killed: nobody knows whether it made the token.
    mayExist_ = deadlinePassed(ctx_);
  }
  return token;
}

void TokenLease::delivered() { state_ = TokenState::kDelivered; }

support::Error TokenLease::settle() {
  if (state_ != TokenState::kHeld && !mayExist_) return support::Error();
  support::Error err = takeBack();
  mayExist_ = false;
  return err;
}

const support::Context& TokenLease::bound() {
  if (afterDeadline_) return *afterDeadline_;
  // The window's contexts ended with the run's: the token is taken back
  // under the same bound as after an interrupt.
  if (deadlinePassed(ctx_)) return afterDeadline_.emplace(support::Context::WithTimeout(kTakeBackLimit));
  return window_.finishing();
}

std::optional<bool> TokenLease::listed(const support::Context& ctx) const {
  if (!ctx.err().ok()) return std::nullopt;
  support::Result<std::optional<cli::TokenInfo>> found = FindPlatformToken(ctx, debug_);
  if (!found.ok()) return std::nullopt;
  return found.value() && (!createTime_ || found.value()->CreateTime == *createTime_);
}

support::Error TokenLease::takeBack() {
  const support::Context& ctx = bound();
  // Another run may have revoked this token and made one of its own under
  // the same name: that one is not this run's to revoke. When the list
  // cannot be had, the token is revoked all the same: a token left is the
  // greater harm.
  if (createTime_) {
    support::Result<std::optional<cli::TokenInfo>> found = FindPlatformToken(ctx, debug_);
    if (found.ok() && !found.value()) {
      state_ = TokenState::kRevoked;
      return support::Error();
    }
    if (found.ok() && found.value()->CreateTime != *createTime_) {
      state_ = TokenState::kLeft;
      errWriter_.Write("The WHM API token \"" + std::string(kTokenName) + "\" on this server was made " +
                       TimeText(found.value()->CreateTime) + ", not by this run (" + TimeText(*createTime_) +
                       "): it was left alone.\n");
      return support::Error();
    }
  }

  support::Error revokeErr = cli::RevokeApiToken(ctx, kTokenName, window_.context(), debug_);
  // WHM's word on the revocation is checked against its list: a revocation
  // that says it succeeded may have left the token, and one that failed
  // after a creation cut short may have found none to revoke.
  std::optional<bool> still = listed(ctx);
  if (still == true) {
    state_ = TokenState::kLeft;
    if (!revokeErr.ok()) return revokeErr;
    return support::Error::New("revoke api token: WHM still lists the token \"" + std::string(kTokenName) +
                               "\" after its revocation");
  }
  if (still == false) {
    state_ = revokeErr.ok() || state_ == TokenState::kHeld ? TokenState::kRevoked : TokenState::kNone;
    return support::Error();
  }
  state_ = revokeErr.ok() ? TokenState::kRevoked : TokenState::kLeft;
  return revokeErr;
}

}  // namespace commands
